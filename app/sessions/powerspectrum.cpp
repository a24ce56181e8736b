/*
 * Turns power spectra into text and back, one line per spectrum. toSpectrum reads what toString
 * writes, so both must keep the same separators and bin count.
 */
#include "powerspectrum.h"

#include "kylog.h"

#include <QStringList>

#include <algorithm>

OneSpectrum::OneSpectrum(double time, const int *power)
    : time(time)
{
    if (power)
        std::copy(power, power + kBinCount, bins);
    else
        std::fill(bins, bins + kBinCount, 0);
}

// A zero bin is written as nothing: time 1.5 with bins 3, 0, 7 and so on begins "1.5:3--7". Times
// keep six significant digits, so 1234.567 becomes 1234.57.
QString PowerSpectrum::toString(const QList<OneSpectrum> &spectra)
{
    QString text;
    for (const OneSpectrum &spectrum : spectra) {
        text += QString::number(spectrum.time, 'g', 6);
        text += QLatin1Char(':');
        for (int i = 0; i < OneSpectrum::kBinCount; ++i) {
            if (i > 0)
                text += QLatin1Char('-');
            if (spectrum.bins[i] != 0)
                text += QString::number(spectrum.bins[i]);
        }
        text += QLatin1Char('\n');
    }
    return text;
}

QList<OneSpectrum> PowerSpectrum::toSpectrum(const QString &text)
{
    QList<OneSpectrum> spectra;
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::KeepEmptyParts);
    // The part after the last line feed is never a complete line.
    for (int l = 0; l + 1 < lines.size(); ++l) {
        const QStringList parts = lines.at(l).split(QLatin1Char(':'), Qt::KeepEmptyParts);
        const double time = parts.first().toDouble();
        const QStringList fields = parts.size() > 1
                                       ? parts.at(1).split(QLatin1Char('-'), Qt::KeepEmptyParts)
                                       : QStringList();
        // Empty fields are kept by the split and count here; toInt then reads them as 0. A line
        // with another number of fields ends the reading, and the spectra before it are still
        // returned.
        if (fields.size() != OneSpectrum::kBinCount) {
            Ky::error() << "Internal: Bad number of spectrum items" << fields.size();
            break;
        }
        OneSpectrum spectrum(time);
        for (int i = 0; i < OneSpectrum::kBinCount; ++i)
            spectrum.bins[i] = fields.at(i).toInt();
        spectra.append(spectrum);
    }
    return spectra;
}
