// The decoders of outside bytes, each as one entry point over (data, size) that feeds the
// bytes to the real code the way they arrive: a reply from a server, a file in the install
// tree, a path or a text. The libFuzzer programs call one entry each; the replay test runs
// the regression inputs and the seed corpora through them.
//
// An entry must not keep state from one input to the next that changes what the next one
// does, must clean up what it made (the leak check runs), must never report bad input by
// aborting (bad input is what it is for), and marks with Reached that an input got through
// to its decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zqfuzz {

using EntryFn = void (*)(const uint8_t* data, size_t size);

struct Entry {
    const char* name;  // also the folder of its corpus and of its regression inputs
    EntryFn run;
    const char* what;  // one line: the code it drives
};

// Marks that the input reached the code the entry is for. An entry calls it where it sees that
// code's own effect (a record decoded, a request enqueued, a table filled from the file, a
// reply answered), never unconditionally: the replay test requires of every entry that some of
// its seeds reach it, so an entry that stops reaching its code (an early return in a set-up it
// shares, a check in front of the decoder) fails there instead of fuzzing nothing.
void Reached();
// Whether Reached was called since the last call of TakeReached (which clears the mark).
bool TakeReached();

// Every entry, in a fixed order; `count` receives their number.
const Entry* Entries(size_t* count);
// The entry of that name, or null.
const Entry* FindEntry(const std::string& name);

// One-time set-up shared by the entries: a private install tree (bin\ as the current
// folder, cfg\, data\ ...) that lives until the process ends. Idempotent.
void Prepare();

// Winsock (loopback only) and the socket window, for the entries that talk to a peer.
void PrepareNetwork();

// The companion link's port of the entries that start the link, held for the process's life
// from every other program of the machine that reserves ports the tests' way.
uint16_t LinkPort();

// Host path of that tree's root, with a trailing "/".
const std::string& TreeRoot();

// Writes bytes to a file of the install tree (rel in host form, "cfg/x.xml"), creating its
// folders; removes it when data is null.
void WriteTreeFile(const std::string& rel, const uint8_t* data, size_t size);

// Empties a folder of the install tree (rel in host form, "cfg"), so that what one input
// left there cannot change the next.
void ClearTreeFolder(const std::string& rel);

// The markets the market-data and network entries work on, built anew (with a fresh
// settings store over ..\user\), both running (status 2) at 10:15 of 2017-06-15: market 0
// "SQ" (futures, id 2000, clock 2017-06-14 34:15) with contracts CU1501 and SR605, market 1
// "SH" (stocks, id 1000) with 600000 and 000300.
void InstallMarkets();
// Frees them again and the settings store with them.
void RemoveMarkets();

// Reads fields off the front of an input; past the end everything reads as zero.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : p_(data), n_(size) {}
    uint8_t u8() { return n_ ? (--n_, *p_++) : 0; }
    uint16_t u16() { return static_cast<uint16_t>(u8() | u8() << 8); }
    uint32_t u32() { return u16() | static_cast<uint32_t>(u16()) << 16; }
    // Up to n bytes (fewer at the end).
    size_t take(size_t n, const uint8_t** out) {
        if (n > n_) n = n_;
        *out = p_;
        p_ += n;
        n_ -= n;
        return n;
    }
    const uint8_t* rest() const { return p_; }
    size_t left() const { return n_; }

private:
    const uint8_t* p_;
    size_t n_;
};

}  // namespace zqfuzz
