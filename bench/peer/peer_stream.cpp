// Writes the scoring benchmark's one-hour stream and the C++ core's score
// records of it, for the numpy peer to score and check against:
//   peer_stream <folder>  ->  <folder>/beats.txt, <folder>/scores.txt
// A score line holds time, level, accumulated score, coherence score, ratio,
// achievement and the 65 spectrum bins, every value exact (%.17g).

#include "../benchstream.h"
#include "coherence/ibi2coherence.h"

#include <cstdio>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const std::vector<Merivo::ibi_t> beats = KyBench::oneHourStream();
    std::FILE *beatFile = std::fopen((folder + "/beats.txt").c_str(), "w");
    std::FILE *scoreFile = std::fopen((folder + "/scores.txt").c_str(), "w");
    if (!beatFile || !scoreFile) {
        std::perror(folder.c_str());
        return 1;
    }
    Merivo::IBI2Coherence calc(Merivo::kChallengeMedium, Merivo::kApplyArtifactPolicy);
    for (const Merivo::ibi_t &beat : beats) {
        std::fprintf(beatFile, "%.17g\n", beat.ibi);
        Merivo::ResampleBatch batch = calc.liveToResample(beat, false);
        Merivo::IBI2CPoint<Merivo::ibi_t> point;
        while (batch.nextPoint(point)) {
            const Merivo::ScoreResult r = calc.measure(point.value);
            if (!r.valid)
                continue;
            std::fprintf(scoreFile, "%.17g %d %d %.17g %.17g %.17g", r.time, r.level,
                         r.accumulatedScore, r.coherenceScore, r.coherenceRatio, r.achievement);
            for (double bin : r.spectrum)
                std::fprintf(scoreFile, " %.17g", bin);
            std::fputc('\n', scoreFile);
        }
    }
    std::fclose(beatFile);
    return std::fclose(scoreFile) == 0 ? 0 : 1;
}
