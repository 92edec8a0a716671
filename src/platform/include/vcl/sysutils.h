// SysUtils: the exception classes and the string, number, file-name and date functions.
// Every text is GBK; file-name functions never split a double-byte character.
#pragma once

#include <exception>

#include "vcl/system.h"
#include "win/base.h"

namespace vcl {

// ---- exceptions ------------------------------------------------------------------------
class Exception : public std::exception {
public:
    explicit Exception(String msg) : Message(std::move(msg)) {}
    ~Exception() override = default;
    const char* what() const noexcept override { return Message.c_str(); }
    virtual const char* ClassName() const { return "Exception"; }
    String Message;
};

#define VCL_EXCEPTION_CLASS(Name, Base)                                 \
    class Name : public Base {                                          \
    public:                                                             \
        explicit Name(String msg) : Base(std::move(msg)) {}            \
        const char* ClassName() const override { return #Name; }       \
    }

VCL_EXCEPTION_CLASS(EAbort, Exception);
VCL_EXCEPTION_CLASS(EConvertError, Exception);
VCL_EXCEPTION_CLASS(EInvalidOperation, Exception);
VCL_EXCEPTION_CLASS(EOutOfMemory, Exception);
VCL_EXCEPTION_CLASS(EInvalidPointer, Exception);
VCL_EXCEPTION_CLASS(EListError, Exception);
VCL_EXCEPTION_CLASS(EStringListError, Exception);
VCL_EXCEPTION_CLASS(EComponentError, Exception);
VCL_EXCEPTION_CLASS(EInOutError, Exception);
VCL_EXCEPTION_CLASS(EFOpenError, Exception);
VCL_EXCEPTION_CLASS(EFCreateError, Exception);
VCL_EXCEPTION_CLASS(EInvalidGraphic, Exception);
VCL_EXCEPTION_CLASS(EPrinter, Exception);
VCL_EXCEPTION_CLASS(EInvalidGraphicOperation, Exception);
VCL_EXCEPTION_CLASS(EMenuError, Exception);
VCL_EXCEPTION_CLASS(EOutOfResources, Exception);

#undef VCL_EXCEPTION_CLASS

// Throws EAbort (the silent exception).
[[noreturn]] void Abort();

// ---- numbers and strings -----------------------------------------------------------------
String IntToStr(int64_t v);
String IntToHex(int64_t v, int digits);
// Decimal, or hexadecimal with a leading '$' or "0x"; blanks around are allowed.
// EConvertError "'<s>' is not a valid integer value" otherwise.
int StrToInt(const String& s);
int StrToIntDef(const String& s, int def);
bool TryStrToInt(const String& s, int& out);
// Shortest form with up to 15 significant digits ("0.1", "1E20", "12.5").
String FloatToStr(double v);
double StrToFloat(const String& s);
double StrToFloatDef(const String& s, double def);
bool TryStrToFloat(const String& s, double& out);
// Removes bytes <= 0x20 at both ends (TrimLeft/TrimRight one end).
String Trim(const String& s);
String TrimLeft(const String& s);
String TrimRight(const String& s);
// ASCII letters only; GBK trail bytes are never changed.
String UpperCase(const String& s);
String LowerCase(const String& s);
int CompareStr(const String& a, const String& b);
// ASCII-case-insensitive, double-byte characters compared exactly.
int CompareText(const String& a, const String& b);
bool SameText(const String& a, const String& b);
String StringOfChar(char c, int count);
String QuotedStr(const String& s);
// printf formatting.
String Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// ---- file names (DOS form; '\' and '/' both separate, ':' ends a drive) -------------------
bool FileExists(const String& path);
bool DirectoryExists(const String& path);
// "C:\a\b.txt" -> "C:\a\"
String ExtractFilePath(const String& path);
// "C:\a\b.txt" -> "C:\a"
String ExtractFileDir(const String& path);
String ExtractFileName(const String& path);
// ".txt" (with the dot), "" when none
String ExtractFileExt(const String& path);
String ChangeFileExt(const String& path, const String& ext);
String IncludeTrailingBackslash(const String& path);
String ExcludeTrailingBackslash(const String& path);
String ExpandFileName(const String& path);

// ---- dates -------------------------------------------------------------------------------
TDateTime Now();
TDateTime Date();
TDateTime Time();
// EConvertError for an invalid date or time.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int min, int sec, int msec);
bool TryEncodeDate(int year, int month, int day, TDateTime& out);
void DecodeDate(TDateTime dt, win::WORD& year, win::WORD& month, win::WORD& day);
void DecodeTime(TDateTime dt, win::WORD& hour, win::WORD& min, win::WORD& sec, win::WORD& msec);
// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime dt);
bool IsLeapYear(int year);
void DateTimeToSystemTime(TDateTime dt, win::SYSTEMTIME& st);
TDateTime SystemTimeToDateTime(const win::SYSTEMTIME& st);
// "yyyy-mm-dd", "hh:nn:ss" and both joined by a blank.
String DateToStr(TDateTime dt);
String TimeToStr(TDateTime dt);
String DateTimeToStr(TDateTime dt);

}  // namespace vcl
