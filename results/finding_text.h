// The words of a finding, in the language of the catalogue given, for the window, the Log page,
// the summary, the HTML report and (in English) the records' reasons column.
#pragma once

#include "common/texts.h"
#include "results/finding.h"

#include <cstddef>
#include <string>
#include <vector>

// A switch or an item by its name in the records, in the reader's words: "left" is the left
// button, "key J" the key, "cpi" the CPI.
std::string subject_words(const std::string& subject, const texts& words);
// One finding: "left button chatter ×3, 4 ms", "wheel down 1 of 3", "report rate 480 below 900".
std::string finding_text(const finding& f, const texts& words);
// What the Pareto calls the cause, without the figures: "left button chatter", "missing wheel
// down".
std::string finding_title(const finding& f, const texts& words);
// The findings as the operator reads them, most telling first, the missing items together:
// "missing: right button, wheel down 1 of 3; lost reports 12". `most` limits the reasons given
// (the missing items count as one).
std::string findings_text(const std::vector<finding>& findings, const texts& words,
                          std::size_t most = static_cast<std::size_t>(-1));
