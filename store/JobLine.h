#pragma once
// The service's text form of an enabled Jobs row: columns 1 to 14 joined by "##".
//
// Values that contain '#' or '\' are escaped ("\#", "\\") so that a value holding
// "##" cannot move the later fields; ordinary values appear unchanged.
#include <string>
#include <string_view>

#include "store/TJobsInfo.h"

class Statement;

inline constexpr std::string_view kJobLineSeparator = "##";

// Builds the line from a row of "SELECT * FROM 'Jobs' ..." (columns by position;
// a NULL integer reads as 0, a NULL text as empty).
std::string BuildJobLine(const Statement& jobsRow);
// Builds the line from a record (Folder is not part of it).
std::string BuildJobLine(const TJobsInfo& job);
// Fills ActiveCheck..CheckReceived of the record; Folder is left alone. Missing
// fields read as empty/0; integers that are not decimal read as 0.
void ParseJobLine(std::string_view line, TJobsInfo& job);
