// The web-news server list and the small HTTP/1.0 download it and the F10 view use. At each
// login a background thread picks a web-news server that answers, records it as Setting.ini
// [News] URL and, on the way, refreshes ..\cfg\webnews.ini from that server.
#pragma once

#include <string>

// The thread procedure (the parameter is not read): tries the servers of the user's provider
// group of ..\cfg\webnews.ini, then the other group, and records the first that answers
// (its list replaces the file only when it passes CheckWebNewsList). Returns 0.
unsigned WebNewsThread(void* param);
// The same work, called directly.
void DownloadWebNewsList();

// GET http://host/path into target (through the browser proxy of the Internet Settings when
// one is set, else host:80), each network call limited to timeoutMs. Returns 1 when the whole
// body of a " 200 OK" reply with a Content-Length arrived; target is then replaced (atomically,
// through a temporary file of this call's own) unless validate is set and the body fails
// CheckWebNewsList against host, when it is left as it was. Any other outcome returns 0 and
// leaves target as it was.
int HttpGetFile(const char* host, const char* path, const char* target, int timeoutMs, int validate);

// A downloaded server list: every present [Group1]/[Group2] starts at s1 and lists only
// complete dotted IPv4 addresses, and host (as a dotted address) is one of them. fileName is
// a path, or a name in the working folder.
bool CheckWebNewsList(const char* fileName, const char* host);

// Setting.ini [News] URL with "http://" in front unless it begins with "http:" (any case);
// empty when the setting is empty. Server-message and news pages lie under it.
std::string NewsBaseAddress();
