// Assessment measures of the coherence calculator: time-domain measures,
// band powers, the coherence percentage, the heart-rate range and the
// norms by age.

#include "coherence/ibi2coherence.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <numeric>

namespace Merivo {

namespace {

// The 0.0 start makes the running sum a double. An empty list sums to 0, so a caller that divides
// by the count has to rule that case out first.
double sumOfIntervals(const std::vector<ibi_t> &beats)
{
    return std::accumulate(beats.begin(), beats.end(), 0.0,
                           [](double s, const ibi_t &b) { return s + b.ibi; });
}

} // namespace

// Rows at every tenth age are the published norms; the ages between are
// interpolated from their neighbouring decade rows: the rising IBI columns
// linearly, the falling MHRR, SDNN and RMSSD columns geometrically, rounded
// to two decimals. Ages below 10 have no norms.
// clang-format off
const AssessmentNormsRow IBI2Coherence::assessmentNorms[kNormsRows] = {
    {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {3, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {3, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {3, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {3, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {3, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {3, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {3, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {3, 10, 12.9, 55.9, 528.7, 991.5, 46.2, 187.4, 29.5, 207.4, 50, 100, 16.64, 20.88, 24.42, 29.49, 34.5, 43.28},
    {3, 11, 12.7, 55.03, 530.32, 993.08, 45.71, 185.41, 29.02, 203.91, 50, 100, 16.38, 20.56, 24.04, 29.03, 33.97, 42.61},
    {3, 12, 12.5, 54.18, 531.94, 994.66, 45.22, 183.44, 28.54, 200.47, 50, 100, 16.13, 20.24, 23.67, 28.59, 33.44, 41.95},
    {3, 13, 12.3, 53.34, 533.56, 996.24, 44.74, 181.49, 28.07, 197.1, 50, 100, 15.88, 19.93, 23.31, 28.14, 32.92, 41.3},
    {3, 14, 12.1, 52.51, 535.18, 997.82, 44.26, 179.56, 27.61, 193.78, 50, 100, 15.64, 19.62, 22.95, 27.71, 32.41, 40.66},
    {3, 15, 11.91, 51.69, 536.8, 999.4, 43.79, 177.65, 27.16, 190.51, 50, 100, 15.4, 19.32, 22.6, 27.28, 31.91, 40.03},
    {3, 16, 11.72, 50.89, 538.42, 1000.98, 43.32, 175.76, 26.71, 187.3, 50, 100, 15.16, 19.02, 22.25, 26.86, 31.42, 39.41},
    {3, 17, 11.54, 50.1, 540.04, 1002.56, 42.86, 173.89, 26.27, 184.15, 50, 100, 14.93, 18.72, 21.91, 26.45, 30.93, 38.8},
    {3, 18, 11.36, 49.32, 541.66, 1004.14, 42.4, 172.04, 25.84, 181.05, 50, 100, 14.7, 18.44, 21.57, 26.04, 30.45, 38.2},
    {3, 19, 11.18, 48.55, 543.28, 1005.72, 41.95, 170.21, 25.42, 178, 50, 100, 14.47, 18.15, 21.24, 25.64, 29.98, 37.6},
    {3, 20, 11, 47.8, 544.9, 1007.3, 41.5, 168.4, 25, 175, 50, 100, 14.25, 17.87, 20.91, 25.24, 29.52, 37.02},
    {3, 21, 10.84, 47.06, 546.52, 1008.88, 41.06, 166.6, 24.58, 172.05, 50, 100, 14.03, 17.59, 20.59, 24.85, 29.06, 36.45},
    {3, 22, 10.68, 46.33, 548.14, 1010.46, 40.62, 164.81, 24.17, 169.14, 50, 100, 13.81, 17.32, 20.27, 24.47, 28.61, 35.88},
    {3, 23, 10.53, 45.62, 549.76, 1012.04, 40.19, 163.04, 23.76, 166.28, 50, 100, 13.6, 17.06, 19.95, 24.09, 28.17, 35.33},
    {3, 24, 10.37, 44.91, 551.38, 1013.62, 39.77, 161.3, 23.36, 163.48, 50, 100, 13.39, 16.79, 19.65, 23.72, 27.74, 34.78},
    {3, 25, 10.22, 44.22, 553, 1015.2, 39.34, 159.57, 22.97, 160.72, 50, 100, 13.19, 16.54, 19.34, 23.35, 27.31, 34.24},
    {3, 26, 10.07, 43.53, 554.62, 1016.78, 38.93, 157.86, 22.58, 158, 50, 100, 12.98, 16.28, 19.04, 22.99, 26.88, 33.71},
    {3, 27, 9.93, 42.86, 556.24, 1018.36, 38.51, 156.17, 22.2, 155.34, 50, 100, 12.78, 16.03, 18.75, 22.63, 26.47, 33.19},
    {3, 28, 9.78, 42.2, 557.86, 1019.94, 38.1, 154.49, 21.83, 152.71, 50, 100, 12.58, 15.78, 18.46, 22.28, 26.06, 32.67},
    {3, 29, 9.64, 41.54, 559.48, 1021.52, 37.7, 152.84, 21.46, 150.13, 50, 100, 12.39, 15.54, 18.17, 21.94, 25.66, 32.17},
    {3, 30, 9.5, 40.9, 561.1, 1023.1, 37.3, 151.2, 21.1, 147.6, 50, 100, 12.2, 15.3, 17.89, 21.6, 25.26, 31.67},
    {3, 31, 9.35, 40.26, 562.72, 1024.67, 36.91, 149.6, 20.74, 145.11, 50, 100, 12.01, 15.06, 17.61, 21.27, 24.87, 31.18},
    {3, 32, 9.2, 39.62, 564.34, 1026.24, 36.53, 148.01, 20.39, 142.66, 50, 100, 11.83, 14.83, 17.34, 20.94, 24.48, 30.7},
    {3, 33, 9.06, 39, 565.96, 1027.81, 36.15, 146.44, 20.05, 140.25, 50, 100, 11.65, 14.6, 17.08, 20.61, 24.1, 30.22},
    {3, 34, 8.91, 38.39, 567.58, 1029.38, 35.77, 144.88, 19.71, 137.89, 50, 100, 11.47, 14.38, 16.81, 20.29, 23.73, 29.75},
    {3, 35, 8.77, 37.78, 569.2, 1030.95, 35.4, 143.35, 19.38, 135.56, 50, 100, 11.29, 14.16, 16.56, 19.98, 23.36, 29.29},
    {3, 36, 8.63, 37.19, 570.82, 1032.52, 35.03, 141.82, 19.05, 133.27, 50, 100, 11.12, 13.94, 16.3, 19.67, 23, 28.84},
    {3, 37, 8.5, 36.6, 572.44, 1034.09, 34.67, 140.32, 18.73, 131.02, 50, 100, 10.95, 13.72, 16.05, 19.37, 22.65, 28.39},
    {3, 38, 8.36, 36.03, 574.06, 1035.66, 34.31, 138.83, 18.42, 128.81, 50, 100, 10.78, 13.51, 15.8, 19.07, 22.3, 27.95},
    {3, 39, 8.23, 35.46, 575.68, 1037.23, 33.95, 137.36, 18.11, 126.64, 50, 100, 10.61, 13.3, 15.56, 18.77, 21.95, 27.52},
    {3, 40, 8.1, 34.9, 577.3, 1038.8, 33.6, 135.9, 17.8, 124.5, 50, 100, 10.45, 13.1, 15.32, 18.48, 21.61, 27.09},
    {3, 41, 7.97, 34.36, 578.92, 1040.38, 33.24, 134.44, 17.51, 122.4, 50, 100, 10.29, 12.9, 15.08, 18.2, 21.28, 26.67},
    {3, 42, 7.84, 33.84, 580.54, 1041.96, 32.89, 133, 17.22, 120.33, 50, 100, 10.13, 12.7, 14.85, 17.91, 20.95, 26.26},
    {3, 43, 7.72, 33.32, 582.16, 1043.54, 32.54, 131.57, 16.94, 118.3, 50, 100, 9.98, 12.5, 14.62, 17.64, 20.62, 25.85},
    {3, 44, 7.6, 32.81, 583.78, 1045.12, 32.2, 130.16, 16.67, 116.3, 50, 100, 9.82, 12.31, 14.39, 17.37, 20.3, 25.45},
    {3, 45, 7.48, 32.3, 585.4, 1046.7, 31.85, 128.76, 16.39, 114.34, 50, 100, 9.67, 12.12, 14.17, 17.1, 19.99, 25.06},
    {3, 46, 7.36, 31.81, 587.02, 1048.28, 31.52, 127.38, 16.13, 112.4, 50, 100, 9.52, 11.93, 13.95, 16.83, 19.68, 24.67},
    {3, 47, 7.24, 31.32, 588.64, 1049.86, 31.18, 126.01, 15.86, 110.51, 50, 100, 9.38, 11.75, 13.74, 16.58, 19.38, 24.29},
    {3, 48, 7.12, 30.84, 590.26, 1051.44, 30.85, 124.66, 15.61, 108.64, 50, 100, 9.23, 11.56, 13.52, 16.32, 19.08, 23.91},
    {3, 49, 7.01, 30.37, 591.88, 1053.02, 30.52, 123.32, 15.35, 106.8, 50, 100, 9.09, 11.39, 13.32, 16.07, 18.78, 23.54},
    {3, 50, 6.9, 29.9, 593.5, 1054.6, 30.2, 122, 15.1, 105, 50, 100, 8.95, 11.21, 13.11, 15.82, 18.49, 23.18},
    {3, 51, 6.79, 29.44, 595.12, 1056.17, 29.89, 120.7, 14.84, 103.23, 50, 100, 8.81, 11.04, 12.91, 15.58, 18.2, 22.82},
    {3, 52, 6.69, 28.99, 596.74, 1057.74, 29.57, 119.41, 14.59, 101.49, 50, 100, 8.68, 10.87, 12.71, 15.34, 17.92, 22.47},
    {3, 53, 6.58, 28.54, 598.36, 1059.31, 29.27, 118.14, 14.34, 99.78, 50, 100, 8.54, 10.7, 12.51, 15.1, 17.64, 22.12},
    {3, 54, 6.48, 28.1, 599.98, 1060.88, 28.96, 116.88, 14.09, 98.1, 50, 100, 8.41, 10.54, 12.32, 14.87, 17.37, 21.78},
    {3, 55, 6.38, 27.67, 601.6, 1062.45, 28.66, 115.63, 13.85, 96.45, 50, 100, 8.28, 10.37, 12.13, 14.64, 17.1, 21.44},
    {3, 56, 6.28, 27.24, 603.22, 1064.02, 28.36, 114.4, 13.61, 94.83, 50, 100, 8.15, 10.21, 11.94, 14.41, 16.84, 21.11},
    {3, 57, 6.18, 26.82, 604.84, 1065.59, 28.07, 113.18, 13.38, 93.23, 50, 100, 8.03, 10.06, 11.76, 14.19, 16.58, 20.78},
    {3, 58, 6.09, 26.41, 606.46, 1067.16, 27.78, 111.97, 13.15, 91.66, 50, 100, 7.9, 9.9, 11.57, 13.97, 16.32, 20.46},
    {3, 59, 5.99, 26, 608.08, 1068.73, 27.49, 110.78, 12.92, 90.12, 50, 100, 7.78, 9.75, 11.4, 13.75, 16.07, 20.14},
    {3, 60, 5.9, 25.6, 609.7, 1070.3, 27.2, 109.6, 12.7, 88.6, 50, 100, 7.66, 9.6, 11.22, 13.54, 15.82, 19.83},
    {3, 61, 5.81, 25.2, 611.32, 1071.88, 26.91, 108.44, 12.5, 87.1, 50, 100, 7.54, 9.45, 11.05, 13.33, 15.58, 19.52},
    {3, 62, 5.73, 24.81, 612.94, 1073.46, 26.62, 107.28, 12.29, 85.63, 50, 100, 7.43, 9.31, 10.88, 13.12, 15.34, 19.22},
    {3, 63, 5.65, 24.43, 614.56, 1075.04, 26.33, 106.14, 12.1, 84.18, 50, 100, 7.31, 9.16, 10.71, 12.92, 15.1, 18.92},
    {3, 64, 5.57, 24.05, 616.18, 1076.62, 26.04, 105.02, 11.9, 82.75, 50, 100, 7.2, 9.02, 10.54, 12.72, 14.87, 18.63},
    {3, 65, 5.49, 23.68, 617.8, 1078.2, 25.76, 103.9, 11.71, 81.35, 50, 100, 7.09, 8.88, 10.38, 12.52, 14.64, 18.34},
    {3, 66, 5.41, 23.31, 619.42, 1079.78, 25.48, 102.8, 11.52, 79.98, 50, 100, 6.98, 8.75, 10.22, 12.33, 14.41, 18.05},
    {3, 67, 5.33, 22.95, 621.04, 1081.36, 25.21, 101.71, 11.34, 78.62, 50, 100, 6.87, 8.61, 10.06, 12.14, 14.19, 17.77},
    {3, 68, 5.25, 22.59, 622.66, 1082.94, 24.94, 100.63, 11.16, 77.29, 50, 100, 6.77, 8.48, 9.9, 11.95, 13.97, 17.5},
    {3, 69, 5.17, 22.24, 624.28, 1084.52, 24.67, 99.56, 10.98, 75.99, 50, 100, 6.66, 8.35, 9.75, 11.76, 13.75, 17.23},
    {3, 70, 5.1, 21.9, 625.9, 1086.1, 24.4, 98.5, 10.8, 74.7, 50, 100, 6.56, 8.22, 9.6, 11.58, 13.54, 16.96},
    {3, 71, 5.03, 21.56, 627.52, 1087.67, 24.15, 97.45, 10.62, 73.44, 50, 100, 6.46, 8.09, 9.45, 11.4, 13.33, 16.7},
    {3, 72, 4.95, 21.22, 629.14, 1089.24, 23.9, 96.41, 10.44, 72.2, 50, 100, 6.36, 7.97, 9.31, 11.22, 13.12, 16.44},
    {3, 73, 4.88, 20.89, 630.76, 1090.81, 23.65, 95.39, 10.26, 70.98, 50, 100, 6.26, 7.84, 9.16, 11.05, 12.92, 16.18},
    {3, 74, 4.81, 20.56, 632.38, 1092.38, 23.41, 94.37, 10.08, 69.78, 50, 100, 6.17, 7.72, 9.02, 10.88, 12.72, 15.93},
    {3, 75, 4.74, 20.24, 634, 1093.95, 23.17, 93.37, 9.91, 68.6, 50, 100, 6.07, 7.6, 8.88, 10.71, 12.52, 15.69},
    {3, 76, 4.67, 19.92, 635.62, 1095.52, 22.93, 92.37, 9.75, 67.44, 50, 100, 5.98, 7.48, 8.75, 10.55, 12.33, 15.44},
    {3, 77, 4.6, 19.61, 637.24, 1097.09, 22.69, 91.39, 9.58, 66.3, 50, 100, 5.89, 7.37, 8.61, 10.38, 12.14, 15.21},
    {3, 78, 4.53, 19.3, 638.86, 1098.66, 22.46, 90.42, 9.42, 65.18, 50, 100, 5.8, 7.25, 8.48, 10.22, 11.95, 14.97},
    {3, 79, 4.47, 19, 640.48, 1100.23, 22.23, 89.45, 9.26, 64.08, 50, 100, 5.71, 7.14, 8.35, 10.07, 11.76, 14.74},
    {3, 80, 4.4, 18.7, 642.1, 1101.8, 22, 88.5, 9.1, 63, 50, 100, 5.62, 7.03, 8.22, 9.91, 11.58, 14.51},
    {3, 81, 4.32, 18.41, 643.72, 1103.38, 21.77, 87.56, 8.95, 61.94, 50, 100, 5.53, 6.92, 8.09, 9.76, 11.4, 14.28},
    {3, 82, 4.25, 18.13, 645.34, 1104.96, 21.54, 86.62, 8.8, 60.91, 50, 100, 5.45, 6.82, 7.97, 9.61, 11.22, 14.06},
    {3, 83, 4.18, 17.85, 646.96, 1106.54, 21.32, 85.7, 8.66, 59.88, 50, 100, 5.36, 6.71, 7.85, 9.46, 11.05, 13.85},
    {3, 84, 4.11, 17.57, 648.58, 1108.12, 21.09, 84.78, 8.51, 58.88, 50, 100, 5.28, 6.61, 7.73, 9.31, 10.88, 13.63},
    {3, 85, 4.03, 17.3, 650.2, 1109.7, 20.87, 83.88, 8.37, 57.89, 50, 100, 5.2, 6.51, 7.61, 9.17, 10.71, 13.42},
    {3, 86, 3.97, 17.03, 651.82, 1111.28, 20.65, 82.98, 8.23, 56.92, 50, 100, 5.12, 6.41, 7.49, 9.03, 10.55, 13.21},
    {3, 87, 3.9, 16.77, 653.44, 1112.86, 20.44, 82.1, 8.1, 55.97, 50, 100, 5.04, 6.31, 7.38, 8.89, 10.38, 13.01},
    {3, 88, 3.83, 16.51, 655.06, 1114.44, 20.22, 81.22, 7.96, 55.03, 50, 100, 4.96, 6.21, 7.26, 8.75, 10.22, 12.8},
    {3, 89, 3.76, 16.25, 656.68, 1116.02, 20.01, 80.36, 7.83, 54.11, 50, 100, 4.89, 6.11, 7.15, 8.61, 10.07, 12.61},
    {3, 90, 3.7, 16, 658.3, 1117.6, 19.8, 79.5, 7.7, 53.2, 50, 100, 4.81, 6.02, 7.04, 8.48, 9.91, 12.41},
};
// clang-format on

Assessment IBI2Coherence::getSimpleAssessmentFromLive(const std::vector<ibi_t> &beats,
                                                      AssessmentType type)
{
    // The type is set only once two valid beats are known to exist. convertLiveToAssessment reads
    // it to tell whether the measures were computed, so it must stay untouched on the early
    // return.
    Assessment a;
    const std::vector<ibi_t> valid = filterInvalidIBIs(beats);
    // Mean and deviation need two valid beats; fewer give the value of an
    // assessment not computed rather than 0/0.
    if (valid.size() < 2)
        return a;
    a.type = type;
    const double count = static_cast<double>(valid.size());
    a.intervals = static_cast<int>(valid.size()) - 1;
    // The rate below is the mean of the beats' own rates, not the rate of the mean interval.
    // Intervals of 600 and 1000 ms give (100 + 60) / 2 = 80 bpm, while their mean of 800 ms would
    // give 75.
    const double mean = sumOfIntervals(valid) / count;
    a.meanRr = ibi_t(mean, ibi_t::kAccepted, ibi_t::kNoArtifact);
    double bpm = 0;
    double squares = 0;
    for (const ibi_t &b : valid) {
        bpm += 60000.0 / b.ibi;
        squares += (mean - b.ibi) * (mean - b.ibi);
    }
    a.meanBpm = bpm / count;
    // Dividing by one less than the count gives the sample deviation, which is why a single beat
    // is turned away above. For 600 and 1000 ms the squares add up to 80000, and the root of 80000
    // / 1 is about 282.8 ms.
    a.sdnn = std::sqrt(squares / (count - 1));
    // Taken over the filtered list, so the two beats on either side of a removed one count as
    // neighbours here.
    a.rmssd = rmssd(valid);

    // Both searches get the unfiltered beats: liveToMHRR skips invalid ones itself but needs their
    // length to keep its clock right. The range comes from the 4 s window alone; the 3 s run
    // serves only to give quality() a second count of swings.
    const MhrrResult m3 = liveToMHRR(beats, std::chrono::duration<double>(3.0));
    const MhrrResult m4 = liveToMHRR(beats, std::chrono::duration<double>(4.0));
    a.mhrr = m4.range;
    a.mhrrQuality = quality(beats, static_cast<int>(m3.fastBeats.size()),
                            static_cast<int>(m4.fastBeats.size()));
    return a;
}

// Root of the mean squared difference between successive intervals. For 800, 810 and 790 ms the
// differences are 10 and -20, so the result is the root of 500 / 2, about 15.8 ms. Validity is not
// checked here, so the caller filters first.
double IBI2Coherence::rmssd(std::vector<ibi_t> beats)
{
    if (beats.size() < 2)
        return 0;
    double squares = 0;
    for (size_t i = 1; i < beats.size(); ++i) {
        const double d = beats[i].ibi - beats[i - 1].ibi;
        squares += d * d;
    }
    // There is one difference fewer than there are beats, hence the divisor; the check at the top
    // keeps it at 1 or more.
    return std::sqrt(squares / static_cast<double>(beats.size() - 1));
}

// Mean difference in heart rate between the fast and slow extremes of the swings. A valid beat
// longer than everything in the preceding window becomes the slow extreme, one shorter than
// everything the fast extreme. Once both are known and the first kind turns up again, the pair is
// complete. The first complete pair is dropped, as it may begin in the middle of a swing, and a
// pair still open when the beats end is not recorded.
IBI2Coherence::MhrrResult IBI2Coherence::liveToMHRR(const std::vector<ibi_t> &beats,
                                                    std::chrono::duration<double> window)
{
    // Seeds that any plausible beat replaces; both fail the range rule.
    static const ibi_t kMinInit(2001, ibi_t::kLive, ibi_t::rangeArtifact(2001));
    static const ibi_t kMaxInit(332, ibi_t::kLive, ibi_t::rangeArtifact(332));

    MhrrResult result;
    ibi_t slow = kMaxInit;
    // Times are seconds since the first interval began, and 0 means that this extreme has not been
    // found yet. The turn conditions below rely on it by asking for times above 0.
    double tSlow = 0;
    ibi_t fast = kMinInit;
    double tFast = 0;
    bool first = true;
    double t = 0;
    std::deque<ibi_t> recent;
    double recentSeconds = 0;

    // Captures by reference, so it stores the extremes as they are at the call and has to run
    // before either is reset. The four lists grow together, which lets the same index pair a fast
    // beat with its slow one.
    auto record = [&result, &fast, &slow, &tFast, &tSlow]() {
        result.fastTimes.push_back(tFast);
        result.slowTimes.push_back(tSlow);
        result.fastBeats.push_back(fast);
        result.slowBeats.push_back(slow);
    };

    for (const ibi_t &x : beats) {
        // Invalid beats advance the clock and fill the window as well. Leaving them out would
        // shift the times of the extremes and let the window reach further back than its length.
        t += x.ibi / 1000.0;
        recentSeconds += x.ibi / 1000.0;
        if (x.isValid()) {
            // With an empty window the seeds are the bounds. A first beat of 800 ms is above 332,
            // so it becomes the slow extreme; the shorter-than test is not reached for it.
            double hi = kMaxInit.ibi;
            double lo = kMinInit.ibi;
            if (!recent.empty()) {
                const auto [shortest, longest] = std::minmax_element(
                    recent.begin(), recent.end(),
                    [](const ibi_t &a, const ibi_t &b) { return a.ibi < b.ibi; });
                hi = longest->ibi;
                lo = shortest->ibi;
            }
            // The comparison is strict, so a beat that only equals the longest one in the window
            // changes nothing. While the intervals lengthen, each new longest beat replaces the
            // last: 800, 900, 1000 ms leaves 1000 as the slow extreme.
            if (x.ibi > hi) {
                // A slow extreme followed by a fast one, and now a slow one again: the pair is
                // complete. Take slow 1000 ms at 2.7 s and fast 700 ms at 5.1 s; a new longest
                // beat at 7.8 s closes them, as 2.7 < 5.1.
                if (0 < tSlow && tSlow < tFast && slow.isValid() && fast.isValid()) {
                    if (!first)
                        record();
                    // The fast side starts afresh. The time of 0 is what keeps the next slow beats
                    // from closing a pair before a new fast extreme is found, whatever the
                    // placeholder beat holds.
                    fast = ibi_t(2001, ibi_t::kAccepted, ibi_t::kNoArtifact);
                    tFast = 0;
                    first = false;
                }
                // Set after the pair was recorded, because this beat already belongs to the next
                // swing.
                slow = x;
                tSlow = t;
            } else if (x.ibi < lo) {
                // The mirror case, for beats in which the fast extreme was found first. This can
                // happen when an invalid, longer beat leads the window, so that the first valid
                // one is the shortest. The branch that closes the first pair goes on closing the
                // later ones, since each reset clears only the opposite side.
                if (0 < tFast && tFast < tSlow && slow.isValid() && fast.isValid()) {
                    if (!first)
                        record();
                    slow = ibi_t(332, ibi_t::kAccepted, ibi_t::kNoArtifact);
                    tSlow = 0;
                    first = false;
                }
                fast = x;
                tFast = t;
            }
        }
        // Added after the comparison, so a beat is measured against its predecessors and not
        // against itself. Invalid beats go in too, and their lengths then count among the window's
        // extremes.
        recent.push_back(x);
        // Drops the oldest beats until the rest fit the window. With 4 s and beats of 800, 900,
        // 1000, 900 and 800 ms the sum is 4.4 s, so the first 800 goes and 3.6 s remain. A beat
        // longer than the window empties it, and the seeds are the bounds again.
        while (recentSeconds > window.count() && !recent.empty()) {
            recentSeconds -= recent.front().ibi / 1000.0;
            recent.pop_front();
        }
    }

    // Two turns are needed before anything is recorded, so a short or steady series ends here too.
    // The return also avoids a division by zero below; callers see the empty lists.
    if (result.fastBeats.empty()) {
        std::fprintf(stderr, "Invalid input %s (perfectly flat HRV?)\n", "liveToMHRR");
        return result;
    }
    // Turns milliseconds into beats per minute, with near-zero intervals giving 0 rather than a
    // huge or infinite rate.
    auto rate = [](double interval) { return interval < 0.1 ? 0.0 : 60000.0 / interval; };
    double sum = 0;
    for (size_t i = 0; i < result.fastBeats.size(); ++i)
        sum += rate(result.fastBeats[i].ibi) - rate(result.slowBeats[i].ibi);
    // The rates are subtracted pair by pair and then averaged. A pair of 700 and 1000 ms adds 85.7
    // - 60 = 25.7 bpm.
    result.range = sum / static_cast<double>(result.fastBeats.size());
    return result;
}

// Share of the total power that lies in the highest peak and its direct neighbours, as a
// percentage. Peak bins holding 30 of a total of 50 give 60.
double IBI2Coherence::peakPercent(const std::vector<double> &spectrum, int binsPerHertz)
{
    // The scale can be 0 in practice: convertLiveToAssessment passes half the number of points,
    // rounded down, which is 0 for a single point.
    if (spectrum.empty() || binsPerHertz <= 0)
        return 0;
    // Bin 0 counts as 0: the total and the peak search never read it, and
    // the peak bins start at bin 1 where they would include it.
    const double total = normPsdTotalPower(spectrum, binsPerHertz);
    // A stretch without any power has no peak to measure.
    if (!(total > 0))
        return 0;
    const int peak = findPeak(spectrum);
    // The bounds keep the neighbours within the range used for coherence. A peak at bin 7 takes 6
    // to 8, while a peak at bin 1 takes 1 to 2, and one at the last bin has no upper neighbour.
    const double peakPower =
        sumBins(spectrum, std::max(peak - 1, 1), std::min(peak + 1, kCoherenceLastBin));
    return peakPower / total * 100;
}

// Fills in the band powers only. The remaining fields keep their initial values, so a caller that
// has other measures must copy the four bands and not the whole result.
Assessment IBI2Coherence::convertResampleToAssessment(const std::vector<ibi_t> &points)
{
    const std::vector<double> spectrum =
        *convertResampleToNormalizedPsd(points.begin(), points.end());
    const std::vector<double> left = leftNormPSD(spectrum);
    // The scale follows from the length of the spectrum, so the cuts below can be given in hertz:
    // 128 bins make 64 bins per hertz.
    const double binsPerHertz = static_cast<double>(spectrum.size() / 2);
    Assessment a;
    a.type = kAssessmentHrv;
    // Four cuts bound three adjoining bands, returned in the order of the cuts: 0.0033 to 0.04,
    // 0.04 to 0.15 and 0.15 to 0.4 Hz.
    const std::vector<double> bands = normPsdSumCuts({0.0033, 0.04, 0.15, 0.4}, left, binsPerHertz);
    a.vlf = bands[0];
    a.lf = bands[1];
    a.hf = bands[2];
    // Summed on its own from 0 Hz, so it also covers what lies below 0.0033 Hz and need not equal
    // the sum of the three bands.
    a.tp = normPsdSumCuts({0, 0.4}, left, binsPerHertz)[0];
    return a;
}

// Time-domain measures come first, straight from the beats; then the beats are resampled and the
// spectral measures are taken from the points. The type decides how coherence is found: averaged
// over windows for HRV, from one spectrum of all points otherwise.
Assessment IBI2Coherence::convertLiveToAssessment(const std::vector<ibi_t> &beats,
                                                  AssessmentType type)
{
    // Artifact handling applies to HRV assessments alone, and only when the policy is switched on.
    // Both the simple measures and the resampling read this list, so they describe the same beats.
    const std::vector<ibi_t> used = type == kAssessmentHrv && m_policy == kApplyArtifactPolicy
                                        ? neighborPolicy(beats).beats
                                        : beats;
    Assessment a = getSimpleAssessmentFromLive(used, type);
    // With fewer than two valid beats the spectral part is skipped as well, and the result keeps
    // its type of not computed.
    if (a.type == kAssessmentNotComputed)
        return a;
    returnValuePointer(used);

    std::vector<ibi_t> resampled;
    ResampleBatch batch;
    // One beat can yield several points or none, so the batch is drained after each beat before it
    // is used again. The second argument marks the last beat.
    for (size_t i = 0; i < used.size(); ++i) {
        liveToResample(used[i], i + 1 == used.size(), batch);
        IBI2CPoint<ibi_t> point;
        while (batch.nextPoint(point))
            resampled.push_back(point.value);
    }

    if (type == kAssessmentHrv) {
        double sum = 0;
        int windows = 0;
        // The comparison is strict: a window is scored only if at least one point follows it.
        // Exactly kWindowLength points give no window, one more gives the first, and a second
        // needs more than kWindowLength + kScoreEvery.
        for (size_t start = 0; start + kWindowLength < resampled.size(); start += kScoreEvery) {
            const ibi_t *first = resampled.data() + start;
            sum += peakPercent(stretchPsd(first, first + kWindowLength), 64);
            ++windows;
        }
        // Too short for a single window: not computed (0), not 0/0.
        a.normCoherence = windows > 0 ? sum / windows : 0;
        // The bands come from one spectrum over the whole recording, unlike the coherence, which
        // is a mean over windows. They are copied one by one because assigning the whole result
        // would wipe out the measures already in a.
        const Assessment bands = convertResampleToAssessment(resampled);
        a.vlf = bands.vlf;
        a.lf = bands.lf;
        a.hf = bands.hf;
        a.tp = bands.tp;
    } else {
        // Fewer than 129 points give 128 bins, yet the frequency scale stays
        // that of the points: stored results were computed this way.
        a.normCoherence =
            peakPercent(*convertResampleToNormalizedPsd(resampled.cbegin(), resampled.cend()),
                        static_cast<int>(resampled.size() / 2));
    }
    return a;
}

} // namespace Merivo
