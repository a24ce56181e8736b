#pragma once

#include <QList>
#include <QString>

// One stored power spectrum of a score event: its time from the session start
// and the first 32 power bins (1/64 Hz each) as integers.
struct OneSpectrum
{
    static constexpr int kBinCount = 32;

    // Copies kBinCount values from power; a null pointer gives all zero bins.
    explicit OneSpectrum(double time = 0.0, const int *power = nullptr);

    double time;
    int bins[kBinCount];
};

// The text form of a spectrum list kept in the PowerSpectrum column, in export
// files and on the cloud service. Stored texts must keep reading back, so the
// format stays exactly as existing files have it, limits included.
class PowerSpectrum
{
public:
    PowerSpectrum() = delete;

    // One line per spectrum, each ended by a line feed: "%g" time, ":", then
    // the 32 bins separated by "-", a zero bin written as an empty field.
    static QString toString(const QList<OneSpectrum> &spectra);

    // Reads lines up to the last line feed; a line without exactly 32 fields
    // is logged and ends the reading, keeping the spectra read before it.
    static QList<OneSpectrum> toSpectrum(const QString &text);
};
