#pragma once

#include <vector>

#include "model/transcript.h"

namespace korvane::recognition {

// The recogniser hears words, not sentences: it gives lower-case words without punctuation.
// This ends a sentence with "." at every pause of at least `sentencePauseMs` after a word and
// at the last word, starts each sentence with a capital letter, and writes the pronoun "I"
// (with its contractions) in capitals. Words that already end a sentence keep their mark.
void punctuate(std::vector<TranscriptWord>& words, double sentencePauseMs = 500.0);

}  // namespace korvane::recognition
