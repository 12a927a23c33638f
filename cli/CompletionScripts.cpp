/*
 * Turns the command tree into the text of a shell completion script. The bash, zsh and fish
 * generators start alike: they flatten the tree into nodes with paths, then derive "path|word"
 * labels from these. The generated function replays the words before the cursor against the labels
 * to find the current command path, then offers what the node at that path has. The path built at
 * run time must be spelled as flatten() spells it, names joined by one space, or no branch
 * matches.
 */
#include "CompletionScripts.h"

#include <functional>

namespace orvane::CompletionScripts {

namespace {

// Every node of the tree with its path of command names below the root ("" for the root).
struct Node {
    std::string path;
    // Points into the tree given to flatten(), so that tree must outlive the nodes and stay
    // unchanged.
    const CommandShape* shape;
};

std::vector<Node> flatten(const CommandShape& root) {
    std::vector<Node> nodes;
    // A std::function, because the lambda has to call itself. A parent is pushed before its
    // children, giving for example "", "config", "config get".
    std::function<void(const CommandShape&, const std::string&)> walk = [&](const CommandShape& c,
                                                                            const std::string& path) {
        nodes.push_back({path, &c});
        for (const auto& sub : c.subcommands)
            walk(sub, path.empty() ? sub.name : path + " " + sub.name);
    };
    walk(root, "");
    return nodes;
}

// Single-quoted for bash and zsh.
std::string shQuoted(const std::string& s) {
    std::string out = "'";
    // Single quotes allow no escapes inside, so a quote closes the string, adds an escaped quote
    // and reopens it: it's becomes 'it'\''s'.
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Single-quoted for fish, where a backslash also needs escaping.
std::string fishQuoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

// Builds one name:description entry for zsh's _describe, which splits at the first unescaped
// colon. Colons in the name therefore get a backslash, while those in the help can stay. Newlines
// in the help become spaces.
std::string zshDescribed(const std::string& name, const std::string& help) {
    std::string escaped;
    for (char c : name) {
        if (c == ':') escaped += '\\';
        escaped += c;
    }
    std::string oneLine;
    for (char c : help)
        oneLine += (c == '\n') ? ' ' : c;
    return shQuoted(escaped + ":" + oneLine);
}

// The case labels that move the walker into a subcommand, and those of options taking a value.
void transitions(const std::vector<Node>& nodes, std::vector<std::string>& descend,
                 std::vector<std::string>& valueOptions) {
    for (const auto& n : nodes) {
        // The label is the path so far, a bar and the next word: get under config gives
        // "config|get", config under the root gives "|config". With the path included, one word
        // can act differently at different levels.
        for (const auto& sub : n.shape->subcommands)
            descend.push_back(n.path + "|" + sub.name);
        for (const auto& o : n.shape->options)
            if (o.takesValue)
                for (const auto& name : o.names)
                    valueOptions.push_back(n.path + "|" + name);
    }
}

// Quotes the items but not the separator, so the shell reads the separator as syntax while a bar
// or space inside an item stays literal.
std::string joinQuoted(const std::vector<std::string>& items, std::string (*quote)(const std::string&),
                       const std::string& separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i)
        out += (i ? separator : "") + quote(items[i]);
    return out;
}

std::string bashQuotedWrapper(const std::string& s) {
    return shQuoted(s);
}

std::string bash(const CommandShape& root) {
    auto nodes = flatten(root);
    std::vector<std::string> descend, valueOptions;
    transitions(nodes, descend, valueOptions);
    std::string s = "# bash completion for " + root.name + "\n";
    s += "_" + root.name + "() {\n";
    s += "    local cur=\"${COMP_WORDS[COMP_CWORD]}\" cmdpath=\"\" w i skip=0 words=\"\"\n";
    // Word 0 is the command itself and the word at COMP_CWORD is still being typed, so only the
    // words between them are replayed.
    s += "    for ((i = 1; i < COMP_CWORD; i++)); do\n";
    s += "        w=\"${COMP_WORDS[i]}\"\n";
    // The word after a value-taking option is dropped unseen, so a value that equals a subcommand
    // name does not move the path.
    s += "        if ((skip)); then skip=0; continue; fi\n";
    s += "        case \"$cmdpath|$w\" in\n";
    // A case branch without a pattern is a syntax error, so an empty list omits it. The :+
    // expansion adds the space only after a non-empty path.
    if (!descend.empty())
        s += "            " + joinQuoted(descend, bashQuotedWrapper, "|") +
             ") cmdpath=\"${cmdpath:+$cmdpath }$w\" ;;\n";
    if (!valueOptions.empty())
        s += "            " + joinQuoted(valueOptions, bashQuotedWrapper, "|") + ") skip=1 ;;\n";
    s += "        esac\n";
    s += "    done\n";
    s += "    case \"$cmdpath\" in\n";
    for (const auto& n : nodes) {
        std::string words;
        for (const auto& sub : n.shape->subcommands)
            words += (words.empty() ? "" : " ") + sub.name;
        for (const auto& o : n.shape->options)
            for (const auto& name : o.names)
                words += (words.empty() ? "" : " ") + name;
        s += "        " + shQuoted(n.path) + ") words=" + shQuoted(words) + " ;;\n";
    }
    s += "    esac\n";
    s += "    COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n";
    s += "}\n";
    s += "complete -F _" + root.name + " " + root.name + " " + root.name + "-cli\n";
    return s;
}

std::string zsh(const CommandShape& root) {
    auto nodes = flatten(root);
    std::vector<std::string> descend, valueOptions;
    transitions(nodes, descend, valueOptions);
    std::string fn = "_" + root.name;
    std::string s = "#compdef " + root.name + " " + root.name + "-cli\n\n";
    s += fn + "() {\n";
    s += "    local cmdpath=\"\" w i skip=0\n";
    s += "    local -a subcommands options\n";
    // zsh arrays start at 1, so words[1] is the command and the replay begins at 2. CURRENT is the
    // index of the word under the cursor.
    s += "    for ((i = 2; i < CURRENT; i++)); do\n";
    s += "        w=\"${words[i]}\"\n";
    s += "        if ((skip)); then skip=0; continue; fi\n";
    s += "        case \"$cmdpath|$w\" in\n";
    if (!descend.empty())
        s += "            (" + joinQuoted(descend, bashQuotedWrapper, "|") +
             ") cmdpath=\"${cmdpath:+$cmdpath }$w\" ;;\n";
    if (!valueOptions.empty())
        s += "            (" + joinQuoted(valueOptions, bashQuotedWrapper, "|") + ") skip=1 ;;\n";
    s += "        esac\n";
    s += "    done\n";
    s += "    case \"$cmdpath\" in\n";
    for (const auto& n : nodes) {
        s += "        (" + shQuoted(n.path) + ")\n";
        std::string subs, opts;
        for (const auto& sub : n.shape->subcommands)
            subs += " " + zshDescribed(sub.name, sub.abstract);
        for (const auto& o : n.shape->options)
            for (const auto& name : o.names)
                opts += " " + zshDescribed(name, o.help);
        s += "            subcommands=(" + subs + " )\n";
        s += "            options=(" + opts + " ) ;;\n";
    }
    s += "    esac\n";
    s += "    if [[ \"${words[CURRENT]}\" == -* ]]; then\n";
    s += "        _describe -t options 'option' options\n";
    s += "    else\n";
    s += "        _describe -t commands 'command' subcommands\n";
    s += "        _describe -t options 'option' options\n";
    s += "    fi\n";
    s += "}\n\n";
    // Serves two ways of loading. Autoloaded by zsh, the file body runs as the function itself and
    // must complete at once, so it calls the new definition. Sourced directly, it only registers
    // the function, provided compdef exists.
    s += "if [[ \"${funcstack[1]}\" == \"" + fn + "\" ]]; then\n";
    s += "    " + fn + " \"$@\"\n";
    s += "elif (( $+functions[compdef] )); then\n";
    s += "    compdef " + fn + " " + root.name + " " + root.name + "-cli\n";
    s += "fi\n";
    return s;
}

std::string fish(const CommandShape& root) {
    auto nodes = flatten(root);
    std::vector<std::string> descend, valueOptions;
    transitions(nodes, descend, valueOptions);
    std::string prefix = "__" + root.name;
    std::string s = "# fish completion for " + root.name + "\n";
    s += "function " + prefix + "_path\n";
    s += "    set -l cmdpath ''\n";
    s += "    set -l skip 0\n";
    // commandline -opc gives the tokens before the cursor without the one being typed, and [2..-1]
    // drops the command name.
    s += "    for w in (commandline -opc)[2..-1]\n";
    s += "        if test $skip -eq 1\n            set skip 0\n            continue\n        end\n";
    s += "        switch \"$cmdpath|$w\"\n";
    if (!descend.empty()) {
        s += "            case " + joinQuoted(descend, fishQuoted, " ") + "\n";
        s += "                if test -z \"$cmdpath\"\n                    set cmdpath $w\n                "
             "else\n";
        s += "                    set cmdpath \"$cmdpath $w\"\n                end\n";
    }
    if (!valueOptions.empty())
        s += "            case " + joinQuoted(valueOptions, fishQuoted, " ") +
             "\n                set skip 1\n";
    s += "        end\n";
    s += "    end\n";
    s += "    echo $cmdpath\n";
    s += "end\n\n";
    s += "function " + prefix + "_at\n";
    s += "    set -l p (" + prefix + "_path)\n";
    s += "    test \"$p\" = \"$argv[1]\"\n";
    s += "end\n\n";
    for (const char* command : {"", "-cli"}) {
        std::string c = root.name + command;
        s += "complete -c " + c + " -f\n";
        for (const auto& n : nodes) {
            // Quoted twice because fish parses the -n text again as a command. The inner quotes
            // keep "config get" one argument and let the root's empty path arrive as an argument.
            std::string cond = " -n " + fishQuoted(prefix + "_at " + fishQuoted(n.path));
            for (const auto& sub : n.shape->subcommands)
                s += "complete -c " + c + cond + " -a " + fishQuoted(sub.name) + " -d " +
                     fishQuoted(sub.abstract) + "\n";
            for (const auto& o : n.shape->options) {
                std::string flags;
                // fish wants names without dashes: --json becomes -l 'json' and -h becomes -s 'h'.
                // Other forms add nothing, and an option left with no flag gets no line.
                for (const auto& name : o.names) {
                    if (name.starts_with("--"))
                        flags += " -l " + fishQuoted(name.substr(2));
                    else if (name.size() == 2 && name[0] == '-')
                        flags += " -s " + fishQuoted(name.substr(1));
                }
                if (flags.empty()) continue;
                s += "complete -c " + c + cond + flags + (o.takesValue ? " -r" : "") + " -d " +
                     fishQuoted(o.help) + "\n";
            }
        }
    }
    return s;
}

} // namespace

// The shell name must match exactly, case included; anything else gives nullopt, which the caller
// has to handle.
std::optional<std::string> script(const CommandShape& root, const std::string& shell) {
    if (shell == "bash") return bash(root);
    if (shell == "zsh") return zsh(root);
    if (shell == "fish") return fish(root);
    return std::nullopt;
}

} // namespace orvane::CompletionScripts
