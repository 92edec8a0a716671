// Where a print job goes: the printer writes each job to a PDF file, by default
// <user folder>\print\<yyyymmdd-HHMMSS>.pdf.
#pragma once

#include <string>

// The default output of a job started now; the print folder is made when missing. "" when it
// cannot be made (the job then fails as a printer without output).
std::string DefaultPrintOutput();
