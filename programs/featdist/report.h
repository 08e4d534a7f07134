// Everything a featdist run prints on standard output, and the frame distance's message on
// standard error, from what the library returns.
#pragma once

#include "featdist/featdist.h"

namespace programs::single {

// The side of the two corner views of the tables.
constexpr int NPARTIAL = 5;

// The header block: the vector type and dimension, each file with its frame count, "#".
void printHeader(char type, int dim, const char* refPath, int p, const char* testPath, int q);

// The frame distances of the first NPARTIAL reference and test frames, computed (with their
// messages when the dimension is 0) as they are printed.
void printPartialLocal(const featdist_view& ref, const featdist_view& test, const char* refPath,
                       const char* testPath);

// One message for each frame distance that the fill of a p x q table without values
// evaluates: the fill as defined evaluates it afresh for every candidate of every cell.
void printFillMessages(int p, int q);

// g and pg of the same cells, from the complete alignment of the first NPARTIAL frames of
// each sequence in corner, which kept its tables.
void printPartialDP(const featdist_workspace* corner, const char* refPath, const char* testPath);

// The D line and the "#" line after it.
void printDistanceLine(const char* refPath, const char* testPath, double D);

// The optimum path of the alignment in ws, one 1-based pair a line, from 1 1 on.
void backtrack(const featdist_workspace* ws);

// The frame-by-frame table over the first min(p, q) pairs of ref and test, with the time of
// each reference frame from refSeq; then the total and the average.
void linearComp(const featdist_seq* refSeq, const featdist_view& ref, const featdist_view& test);

}  // namespace programs::single
