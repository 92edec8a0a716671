// The network allow-list of the program: before a login the addresses of the configured
// servers are admitted by the socket layer's policy, and nothing else leaves the computer.
// The hosts are Server.ini [Server] Address, DirectIP and dsAddr, the relay ([Server] GC),
// the proxy ([ProxyServer] Address), the "/d" server of the command line, the servers of the
// server-manager library named "host:port", the browser proxy of the Internet Settings and
// the web-news servers of ..\cfg\webnews.ini and the F10 servers of ..\cfg\F10Info.ini
// [Server] Address0, Address1, ... Names are resolved by the host resolver.
//
// The list is off until the program switches it on (tests keep the loopback-only policy).
// Once on, the process-wide AllowListPolicy is installed and only grows: an address admitted
// once stays admitted for the run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Switches the allow-list on (the program entry) or off (the default).
void EnableServerAllowList(bool on);
bool ServerAllowListEnabled();

// The host texts named by the configuration, in the order above, without repeats.
std::vector<std::string> ConfiguredServerHosts();

// When switched on: installs the allow-list policy and admits every address the configured
// hosts resolve to. The number of addresses newly admitted; 0 when switched off.
int PrepareServerAllowList();

// When switched on: admits one more address (network order), e.g. a redirect target named by
// the server being logged in to. True when the allow-list admits it afterwards.
bool AdmitServerAddress(uint32_t addrNet);

// Forgets every admitted address and puts the loopback-only policy back (tests).
void ResetServerAllowList();
