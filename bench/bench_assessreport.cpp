// The assessment report of an hour's HRV recording saved as PDF, and the
// beat review's paint of the part of its chart in view for recordings of one
// and of sixty minutes.
#include "assessmentrecord.h"
#include "assessmentview.h"
#include "benchqt.h"
#include "onesession.h"
#include "report.h"
#include "reviewsession.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

using namespace KyAssess;

// A finished HRV session of `minutes` of a breathing heart around 65 bpm.
struct Finished
{
    explicit Finished(int minutes)
    {
        view.pageSize = QSize(1100, 700);
        view.resize(1100, 700);
        session = new HRVSession(&view);
        session->resize(1100, 700);
        QVector<Merivo::ibi_t> beats;
        double total = 0;
        for (int i = 0; total < minutes * 60000.0; ++i) {
            const double interval = 920 + 80 * std::sin(i * 0.6) + (i % 13) * 3;
            beats << Merivo::ibi_t(interval, 0, 0);
            total += interval;
        }
        Merivo::Assessment values;
        values.type = Merivo::kAssessmentHrv;
        values.duration = total / 1000;
        values.intervals = beats.size();
        delete session->record;
        session->record = new AssessmentRecord(session, values, QDateTime::currentDateTime(),
                                               SessionId::create(), beats, 3, 40, 1);
        session->minBpm = 50;
        session->maxBpm = 80;
        session->lengthMs = total;
        session->state = OneSession::Reviewing;
    }
    ~Finished() { delete session; }

    AssessmentView view;
    HRVSession *session = nullptr;
};

void BM_HrvReportPdf60Min(benchmark::State &state)
{
    Finished finished(60);
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("report.pdf"));
    auto report = std::make_unique<HrvReport>(nullptr, *finished.session->record, *finished.session,
                                              finished.view);
    report->setup();
    for (auto _ : state) {
        if (!report->writePdf(path))
            state.SkipWithError("the report was not written");
    }
    state.counters["beats"] = finished.session->record->beats.size();
    state.counters["bytes"] = QFileInfo(path).size();
}
BENCHMARK(BM_HrvReportPdf60Min)->Unit(benchmark::kMillisecond)->Iterations(5);

// The review's paint of its first screen width, as a scrolled view repaints it.
void BM_ReviewPaintVisible(benchmark::State &state)
{
    Finished finished(int(state.range(0)));
    auto *review = new ReviewSession(finished.session, &finished.view);
    finished.session->review = review;
    review->show();
    QImage image(1100, 700, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        review->render(&image, QPoint(), QRegion(0, 0, 1100, 700));
        benchmark::DoNotOptimize(image.bits());
    }
    state.counters["dots"] = review->dots.size();
    state.counters["width_px"] = review->width();
}
BENCHMARK(BM_ReviewPaintVisible)->Arg(1)->Arg(60)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return KyBench::runWithQt(argc, argv);
}
