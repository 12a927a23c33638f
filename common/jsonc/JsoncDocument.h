#pragma once

// A JSON document that may hold comments and trailing commas, edited in place: only the bytes
// of the members and elements that change are touched, so a user's formatting, comments and
// every other entry stay exactly as they were.
#include "JSONValue.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

class JsoncDocument {
public:
    using Path = std::vector<std::string>;

    // None when the text is not JSON (comments and trailing commas allowed) or its top is not an object.
    static std::optional<JsoncDocument> parse(std::string text);

    const std::string& text() const { return text_; }
    // The document without its comments.
    JSONValue value() const;
    std::optional<JSONValue> valueAt(const Path& path) const;

    // Sets the member at the path, making the objects on the way; false when something on the
    // way is not an object.
    bool set(const Path& path, const JSONValue& value);
    // Removes the member; false when there is none.
    bool remove(const Path& path);
    // In the list at the path: drops the elements that match, appends one. False when the path
    // names something other than a list (a missing list is made by append).
    bool removeElements(const Path& path, const std::function<bool(const JSONValue&)>& matches);
    bool append(const Path& path, const JSONValue& value);

    struct Node;

private:
    explicit JsoncDocument(std::string text);
    bool reparse();
    const Node* find(const Path& path) const;
    std::string render(const JSONValue& value, const std::string& indent) const;
    std::string lineIndent(std::size_t offset) const;
    void insertChild(const Node& container, const std::optional<std::string>& key, const JSONValue& value);
    void removeChild(const Node& container, std::size_t index);

    std::string text_;
    std::shared_ptr<Node> root_;
    std::string unit_ = "  ";
};

} // namespace orvane
