#pragma once

#include <string>

namespace orvane {

class AppSettings;

// Whether Orvane opens drawing files by default, and the one-time offer to make it so.
namespace ExcalidrawDefaultAppPrompt {

// The content type of drawing files as the desktop's MIME database names it.
inline constexpr const char* kContentType = "application/vnd.excalidraw+json";

enum class Decision { nothing, settleWithoutAsking, ask };
enum class Answer { makeDefault, notNow, dontAskAgain };

// True when the desktop's default application for drawing files is this one.
bool isOrvaneDefault();
// True when the desktop knows this application (its desktop entry is installed), so that it
// can become the default at all; a build run from its tree cannot.
bool canBecomeDefault();

// What the launch does with the offer: nothing once settled, settle when already the default,
// ask while the desktop could make it the default.
Decision decide(bool alreadyAsked, bool isDefault, bool canBecomeDefault);
Decision decide(const AppSettings& settings);
// Acts on the user's answer; the flag is stored by every answer except "Not Now".
void apply(Answer answer, AppSettings& settings);

inline constexpr const char* kMessage = "Open Excalidraw drawings with Orvane?";
inline constexpr const char* kInformative = "Orvane can edit `.excalidraw` files. Make it the default app so "
                                            "double-clicking these files opens them here.";

} // namespace ExcalidrawDefaultAppPrompt

} // namespace orvane
