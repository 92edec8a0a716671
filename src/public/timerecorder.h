// Latency recorder: stamps the processing steps (nodes) of data items per stream key with the
// microsecond clock and saves them as one comma-separated file per key.
#pragma once

#include <cstdint>
#include <list>
#include <map>

struct IDS;

class TimeRecorder {
public:
    struct _NodeTimestamp {
        int sequence;
        int node;
        const IDS* item;
        uint64_t time;
    };

    // The recorder of the process, made on the first call and never destroyed.
    static TimeRecorder* GetInstance();

    // Forgets every stamp and starts recording.
    void Start();
    // Stops recording; the stamps stay until the next Start.
    void Stop();
    bool IsRecording() const { return recording_; }

    // One stamp for key at node; newItem non-zero starts the next data item of the key (the
    // key's first stamp after Start is item 0 whatever newItem says). Nothing while stopped.
    void Record(uint32_t key, int newItem, int node) {
        if (!recording_) return;
        RecordStamp(key, newItem, node);
    }
    // Attaches the contract to the key's newest stamp; nothing while stopped or without stamps.
    void AttachValue(uint32_t key, const IDS* item) {
        if (!recording_) return;
        AttachStamp(key, item);
    }

    // Writes <folder>\Data_<key>.csv for every key with stamps (the folder is created when
    // missing); files that cannot be opened are skipped. Always returns false.
    bool Save(const char* folder);

    const std::map<uint32_t, std::list<_NodeTimestamp>>& Stamps() const { return stamps_; }

private:
    TimeRecorder() = default;
    void RecordStamp(uint32_t key, int newItem, int node);
    void AttachStamp(uint32_t key, const IDS* item);

    std::map<uint32_t, int> sequences_;
    std::map<uint32_t, std::list<_NodeTimestamp>> stamps_;
    bool recording_ = false;
};
