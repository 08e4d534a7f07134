// The lines featdist-spot prints on standard output: a header, then one line per match.
#pragma once

#include <string>

#include "corpus.h"
#include "spot_options.h"
#include "search.h"

namespace programs::spot {

// The header line.
std::string headerLine();

// Appends the line of match m of template tmpl in recording, whose frames carry the times
// startMs and endMs, to text.
void appendMatch(std::string& text, const std::string& recording, const std::string& tmpl,
                 const featdist_match& m, double startMs, double endMs, precisionMode precision);

// Appends the lines of the matches of search k of the run to text.
void appendMatches(std::string& text, const corpus& c, const spotOptions& o, int64_t k,
                   const searchResult& result);

}  // namespace programs::spot
