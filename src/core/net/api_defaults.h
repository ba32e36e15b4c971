#pragma once

// The built-in launcher server, used when the settings name none.
inline constexpr const char* kDefaultApiBaseUrl = "https://launcher.tovik.app";

// The platform this build asks the server for and records in installed entries.
inline constexpr const char* kPlatformId = TOVIK_PLATFORM_ID;
