// Writes the program's own sounds as 16-bit mono WAV files:
//   kytonegen <output folder>
// Three soft tones of rising pitch for low, medium and high coherence, a
// brighter figure for a hundred points, and a quiet soundtrack of seven
// minutes. Every sound fades in and out, so it starts and ends at silence,
// and stays well below full scale.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Note
{
    double start;     // s
    double frequency; // Hz
    double length;    // s
    double level;     // peak, 0 to 1
    double bright;    // share of the upper partials
};

// A bell-like note: quick rise, exponential fall, a few soft partials.
void addNote(std::vector<double> &out, int rate, const Note &note)
{
    const int first = int(note.start * rate);
    const int count = int(note.length * rate);
    const double attack = 0.02;
    for (int i = 0; i < count && first + i < int(out.size()); ++i) {
        const double t = double(i) / rate;
        double envelope = t < attack ? t / attack : std::exp(-(t - attack) * 4.0 / note.length);
        // The last 30 ms fall to zero, so a note never ends with a click.
        const double tail = note.length - t;
        if (tail < 0.03)
            envelope *= tail / 0.03;
        const double w = 2 * kPi * note.frequency * t;
        const double wave =
            std::sin(w) + note.bright * (0.5 * std::sin(2 * w) + 0.25 * std::sin(3 * w));
        out[first + i] += note.level * envelope * wave / (1 + 0.75 * note.bright);
    }
}

std::vector<double> tone(int rate, double frequency)
{
    std::vector<double> out(int(1.2 * rate), 0.0);
    addNote(out, rate, {0.0, frequency, 1.2, 0.45, 0.15});
    return out;
}

std::vector<double> hundredPoints(int rate)
{
    std::vector<double> out(int(1.6 * rate), 0.0);
    const double notes[] = {523.25, 659.25, 783.99, 1046.5};
    for (int i = 0; i < 4; ++i)
        addNote(out, rate, {i * 0.12, notes[i], 1.6 - i * 0.12, 0.2, 0.8});
    return out;
}

// Slowly changing chords of pure tones with a slow swell, faded in and out
// over the first and last eight seconds.
std::vector<double> soundtrack(int rate, double seconds)
{
    const int count = int(seconds * rate);
    std::vector<double> out(count, 0.0);
    const double chords[4][3] = {
        {130.81, 196.00, 329.63}, // C
        {110.00, 164.81, 261.63}, // A minor
        {87.31, 130.81, 220.00},  // F
        {98.00, 146.83, 246.94},  // G
    };
    const double chordLength = 12.0;
    const double fade = 8.0;
    double phase[2][3] = {{0, 0, 0}, {0, 0, 0}};
    for (int i = 0; i < count; ++i) {
        const double t = double(i) / rate;
        const int chord = int(t / chordLength);
        const double within = t - chord * chordLength;
        // Cross-fade between neighbouring chords over two seconds.
        const double blend = within < 2.0 ? 0.5 - 0.5 * std::cos(kPi * within / 2.0) : 1.0;
        double sample = 0;
        for (int which = 0; which < 2; ++which) {
            const double *notes = chords[(chord + 4 - which) % 4];
            const double weight = which == 0 ? blend : 1.0 - blend;
            for (int n = 0; n < 3; ++n) {
                phase[which][n] += 2 * kPi * notes[n] / rate;
                if (phase[which][n] > 2 * kPi)
                    phase[which][n] -= 2 * kPi;
                sample += weight * std::sin(phase[which][n]) / 3.0;
            }
        }
        const double swell = 0.8 + 0.2 * std::sin(2 * kPi * t / 10.0);
        double envelope = 1.0;
        if (t < fade)
            envelope = t / fade;
        else if (seconds - t < fade)
            envelope = (seconds - t) / fade;
        out[i] = 0.18 * swell * envelope * sample;
    }
    return out;
}

void put16(std::FILE *file, int v)
{
    std::fputc(v & 0xff, file);
    std::fputc((v >> 8) & 0xff, file);
}

void put32(std::FILE *file, std::uint32_t v)
{
    put16(file, int(v & 0xffff));
    put16(file, int(v >> 16));
}

bool writeWave(const std::string &path, int rate, const std::vector<double> &samples)
{
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const std::uint32_t dataBytes = std::uint32_t(samples.size() * 2);
    std::fwrite("RIFF", 1, 4, file);
    put32(file, 36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, file);
    put32(file, 16);
    put16(file, 1); // PCM
    put16(file, 1); // mono
    put32(file, std::uint32_t(rate));
    put32(file, std::uint32_t(rate * 2));
    put16(file, 2);
    put16(file, 16);
    std::fwrite("data", 1, 4, file);
    put32(file, dataBytes);
    for (double s : samples) {
        const double clamped = s > 0.95 ? 0.95 : (s < -0.95 ? -0.95 : s);
        put16(file, int(std::lround(clamped * 32767)));
    }
    return std::fclose(file) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: kytonegen <output folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    const int toneRate = 44100;
    const int trackRate = 22050;
    struct Output
    {
        const char *name;
        int rate;
        std::vector<double> samples;
    };
    const Output outputs[] = {
        {"Low Sound Tq.wav", toneRate, tone(toneRate, 392.00)},
        {"Medium Sound Tq.wav", toneRate, tone(toneRate, 523.25)},
        {"High Sound Tq.wav", toneRate, tone(toneRate, 659.25)},
        {"100 Points Tq.wav", toneRate, hundredPoints(toneRate)},
        {"7 Minute Song.wav", trackRate, soundtrack(trackRate, 420.0)},
    };
    for (const Output &output : outputs) {
        const std::string path = folder + "/" + output.name;
        if (!writeWave(path, output.rate, output.samples)) {
            std::fprintf(stderr, "kytonegen: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
