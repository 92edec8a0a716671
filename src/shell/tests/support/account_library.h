// The account library's stand-in for the tests: a built-in module "VIRuzezavIva" whose
// KXModifyAccountPW connects to the server it is given, sends one request line
// "KX|<account>|<current>|<new>\n" and returns the service's answer "x|<code>|<message>\n".
#pragma once

namespace shelltest {

// Registers the module (it stays registered for the rest of the process: the quote login of a
// later window in the same process would take the service account).
void RegisterAccountLibrary();

// The entry itself, as GetProcAddress gives it.
int AccountLibraryModify(char* result, const char* account, const char* current, const char* fresh,
                         const char* server, int port, int flag);

}  // namespace shelltest
