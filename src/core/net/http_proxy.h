#pragma once

#include <curl/curl.h>

// Proxy settings for one request's easy handle, before it is performed.
//
// Everywhere: headers of the request go to the server alone. Through an HTTPS proxy tunnel the
// proxy sees only the CONNECT request, never the Authorization header, which travels inside the
// tunnel.
//
// Linux: libcurl's own environment variables choose the proxy (http_proxy, https_proxy,
// all_proxy, no_proxy); nothing is set here that would override them.
//
// Windows: when the environment names a proxy for the URL's scheme, it is used as on Linux.
// Otherwise the user's fixed proxy from the Windows settings is applied, or none for a host on
// their bypass list. Automatic configuration (WPAD, PAC scripts) is not followed. A redirect keeps
// the choice made for the first URL. Such a proxy that asks for authentication (407) gets the
// signed-in user's own Windows logon (Negotiate or NTLM through SSPI).
//
// Throws HttpError when libcurl refuses an option.
void applyProxy(CURL* easy, CURLU* url);
