#pragma once

#include <functional>
#include <string>

// An application's folder cannot be moved while the application runs or one of its files is
// open (on Windows). The flows put the step that moves it inside guard(), so that such a
// refusal, once the retries are over (FileInUseError), reaches the user as what to do.
namespace app_in_use {

// "Close <appName> and try again".
std::string closePrompt(const std::string& appName);

// Runs `step`; a FileInUseError from it becomes InstallException(closePrompt(appName)). The
// step must leave everything as it was when it fails. Other errors pass unchanged.
void guard(const std::string& appName, const std::function<void()>& step);

}  // namespace app_in_use
