// The settlement-statement parser: reads one statement text and adds what it finds to the
// statistics tables, guided by a keyword file (the seat's clear.ini) that says where each
// value stands: the heading and funds blocks in keyword or table form, and the position,
// trade and close tables as token rows behind their titles.
#pragma once

#include <map>
#include <string>

#include "trade/statistics/statrecords.h"

// The largest statement text read (a larger file adds nothing).
constexpr size_t kStatementTextLimit = 16u << 20;

// The statement text of a file, '|' runs made blanks (GBK-aware: a lead byte takes its trail
// byte along, only single-byte '|' runs become one blank), cut at a NUL byte. False (no
// text) when the file cannot be read, is empty or is above the limit.
bool LoadStatementText(const char* path, std::string& text);
// The same normalisation of a text in memory.
std::string NormaliseStatementText(std::string raw);

// "+", "-", "." and ".5" are no numbers; "0.5", "-3" are; "1.2.3" is not.
bool IsNumberText(const std::string& text);

class StatementParser {
public:
    // keywordFile: the keyword file in Windows form (read with the profile functions).
    StatementParser(StatisticsTables& tables, std::string keywordFile);

    // One statement file; nothing when it has no text.
    void ParseStatementFile(const char* path);
    // One normalised statement text. True when the statement was accepted (and counted).
    bool ParseStatementText(const std::string& text);
    // The date of the last accepted statement (empty when it had none or none was accepted).
    const std::string& StatementDate() const { return date_; }

private:
    struct Cursor;
    std::string Key(const char* section, const char* key, const char* def, size_t size = 100) const;
    int KeyInt(const char* section, const char* key, int def) const;
    bool FindKeywordValue(const char* section, const char* key, const char* def, char* target, size_t capacity);
    double KeywordNumber(const char* section, const char* key, const char* def);
    bool ReadBaseBlock();
    bool ReadFundsBlock();
    void ReadPositionTable();
    void ReadTradeTable();
    void ReadCloseTable();
    bool DateKnown(const std::string& date) const;
    void AddDate(const std::string& date);

    StatisticsTables& t_;
    std::string file_;
    // The keys read so far (the file is read once per key and parser).
    mutable std::map<std::string, std::string> keys_;
    const std::string* text_ = nullptr;
    std::string date_;
};
