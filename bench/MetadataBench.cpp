/*
 * Times how the dates of 10,000 small photos are read, from bare file reads up to a full preview.
 * The photos are made once, when a benchmark first asks for them, and shared read-only by the
 * benchmarks after that. The bare read stores its seconds per iteration under a name, and the
 * preview reports its own time against that name, so the read has to run first. Two further
 * benchmarks call exiv2 directly, on one thread and on several, to show how much of the preview's
 * time is the library's. Each benchmark skips itself with an error if the photos could not be
 * made.
 */
#include "bench/Baseline.h"
#include "metadata/DateFormat.h"
#include "metadata/MetadataCache.h"
#include "parallel/RunInChunks.h"
#include "preview/PreviewRunner.h"
#include "rules/MetadataRule.h"
#include "rules/RuleList.h"
#include "text/StringList.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exiv2/exiv2.hpp>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// An 8 by 8 grey JPEG as ffmpeg writes it, without metadata: exiv2 adds the EXIF.
constexpr unsigned char kTinyJpeg[] = {
    0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46, 0x49, 0x46, 0x00, 0x01, 0x02, 0x00, 0x00, 0x01,
    0x00, 0x01, 0x00, 0x00, 0xff, 0xdb, 0x00, 0x43, 0x00, 0x08, 0x04, 0x04, 0x04, 0x04, 0x04, 0x05,
    0x05, 0x05, 0x05, 0x05, 0x05, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06,
    0x06, 0x06, 0x07, 0x07, 0x07, 0x08, 0x08, 0x08, 0x07, 0x07, 0x07, 0x06, 0x06, 0x07, 0x07, 0x08,
    0x08, 0x08, 0x08, 0x09, 0x09, 0x09, 0x08, 0x08, 0x08, 0x08, 0x09, 0x09, 0x0a, 0x0a, 0x0a, 0x0c,
    0x0c, 0x0b, 0x0b, 0x0e, 0x0e, 0x0e, 0x11, 0x11, 0x14, 0xff, 0xc4, 0x00, 0x4a, 0x00, 0x01, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,
    0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x10, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x11, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xc0, 0x00, 0x11, 0x08, 0x00, 0x08, 0x00, 0x08, 0x03, 0x01,
    0x12, 0x00, 0x02, 0x12, 0x00, 0x03, 0x12, 0x00, 0xff, 0xda, 0x00, 0x0c, 0x03, 0x01, 0x00, 0x02,
    0x11, 0x03, 0x11, 0x00, 0x3f, 0x00, 0x00, 0x0f, 0xff, 0xd9,
};

// Both the value written to the template and the text searched for in its bytes. It has 19
// characters, as does each date that later overwrites it.
constexpr const char* kTemplateDate = "2021:06:01 12:00:00";

// 10,000 photos, each with its own DateTimeOriginal: made once with exiv2 for the process,
// removed at its end.
class CPhotoFolder
{
public:
    // The clock starts at 10:00:00 and gains a second per photo, so the last one, 9999, is taken
    // at 12:46:39. Up to 50,400 photos would stay within the day; beyond that the hour would pass
    // 23.
    static constexpr int kCount = 10'000;

    // The first call makes the photos, so callers make it before their timed loop. The static
    // object is destroyed at normal process exit, which removes the folder.
    static const CPhotoFolder& Get()
    {
        static const CPhotoFolder folder;
        return folder;
    }

    // The constructor reports failure only by returning early. The list is filled in its last
    // step, so any early return leaves it empty and this false.
    bool IsValid() const { return m_files.GetCount() == kCount; }
    const CStringList& Files() const { return m_files; }
    const std::vector<std::string>& Paths() const { return m_paths; }

    ~CPhotoFolder()
    {
        // The name is empty if no folder was made, and then nothing is walked. FTW_DEPTH visits
        // the contents before the folder, which remove() needs because it deletes only empty
        // folders; FTW_PHYS keeps the walk from following links.
        if (!m_strFolder.empty())
            nftw(
                m_strFolder.c_str(),
                [](const char* path, const struct stat*, int, FTW*) { return ::remove(path); }, 16,
                FTW_DEPTH | FTW_PHYS);
    }

private:
    CPhotoFolder()
    {
        std::string pattern = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                              "/kelvane-photos-XXXXXX";
        // mkdtemp writes the final name over the X's in place, so the member is set only after it
        // succeeds.
        if (!mkdtemp(pattern.data()))
            return;
        m_strFolder = pattern;
        const std::string first = m_strFolder + "/template.jpg";
        std::ofstream(first, std::ios::binary)
            .write(reinterpret_cast<const char*>(kTinyJpeg), sizeof kTinyJpeg);
        // exiv2 reports failures by throwing. Caught here, they end as an empty file list, which
        // IsValid() tells the benchmarks.
        try
        {
            const auto image = Exiv2::ImageFactory::open(first);
            image->readMetadata();
            image->exifData()["Exif.Image.Make"] = "Bench";
            image->exifData()["Exif.Image.Model"] = "Camera 1";
            image->exifData()["Exif.Photo.DateTimeOriginal"] = kTemplateDate;
            image->exifData()["Exif.Photo.SubSecTimeOriginal"] = "00";
            image->writeMetadata();
        }
        catch (const Exiv2::Error&)
        {
            return;
        }
        std::string bytes;
        {
            // The inner block closes the stream before the template is removed; from there on the
            // photo exists only in memory.
            std::ifstream in(first, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        ::remove(first.c_str());
        const std::size_t at = bytes.find(kTemplateDate);
        if (at == std::string::npos)
            return;
        // The same photo taken a second apart each: the date is text of a fixed width.
        for (int i = 0; i < kCount; ++i)
        {
            char date[32];
            std::snprintf(date, sizeof date, "2021:06:01 %02d:%02d:%02d", 10 + i / 3600,
                          i / 60 % 60, i % 60);
            // Nineteen characters replace nineteen, so the sizes and offsets stored in the EXIF
            // stay right and the position found once serves for each photo. Photo 3725, for
            // example, gets 11:02:05.
            bytes.replace(at, 19, date);
            char name[32];
            std::snprintf(name, sizeof name, "/IMG_%05d.jpg", i);
            m_paths.push_back(m_strFolder + name);
            std::ofstream(m_paths.back(), std::ios::binary)
                .write(bytes.data(), static_cast<long>(bytes.size()));
            m_files.AddTail(CString::FromUtf8(m_paths.back()));
        }
    }

    std::string m_strFolder;
    // The same photos in the same order as the list below, as plain strings for the benchmarks
    // that open files themselves.
    std::vector<std::string> m_paths;
    CStringList m_files;
};

// The least a reader of every file must do: open it and read its first 64 KiB (all of these
// small photos), on every core.
void BM_ReadFirst64KiB(benchmark::State& state)
{
    const CPhotoFolder& folder = CPhotoFolder::Get();
    if (!folder.IsValid())
    {
        state.SkipWithError("cannot make the photos");
        return;
    }
    const Clock::time_point start = Clock::now();
    for (auto _ : state)
    {
        std::atomic<long> total{0};
        RunInChunks(folder.Paths().size(), CPreviewRunner::kChunkRows, WorkerCount(), {},
                    [&](int, std::size_t first, std::size_t last)
                    {
                        // Each chunk has its own buffer and its own sum, so workers share nothing
                        // while reading and touch the atomic total once per chunk.
                        std::vector<char> buffer(64 * 1024);
                        long read = 0;
                        for (std::size_t i = first; i < last; ++i)
                        {
                            const int fd = ::open(folder.Paths()[i].c_str(), O_RDONLY | O_CLOEXEC);
                            if (fd < 0)
                                continue;
                            read += ::read(fd, buffer.data(), buffer.size());
                            ::close(fd);
                        }
                        total += read;
                    });
        benchmark::DoNotOptimize(total.load());
    }
    // The name must match the one BM_MetadataPreview passes to ReportVsBaseline.
    KeepBaseline("ReadFirst64KiB", SecondsSince(start) / static_cast<double>(state.iterations()));
}

// The preview of the photos with a date-taken rule, read afresh in each iteration; then a
// second preview of the same files, which must open none of them.
void BM_MetadataPreview(benchmark::State& state)
{
    const CPhotoFolder& folder = CPhotoFolder::Get();
    if (!folder.IsValid())
    {
        state.SkipWithError("cannot make the photos");
        return;
    }
    double seconds = 0;
    std::int64_t openedAgain = 0;
    std::size_t cacheBytes = 0;
    for (auto _ : state)
    {
        // A new cache per iteration makes the first preview read the files again. The rule shares
        // it, and the pointer kept here gives access to its counters.
        const auto cache = std::make_shared<CMetadataCache>();
        CRuleList rules;
        rules.Add(std::make_unique<CMetadataRule>(FieldDateTaken, CDateFormat::kDefault, 2,
                                                  PlaceWhole, 0, MissingMark, false, cache));
        CPreviewRunner runner(static_cast<int>(state.range(0)));
        std::atomic<std::size_t> named{0};
        // Start() hands over results through the callback and Wait() ends the preview, so the time
        // and the counts are read only after it. Rows reported as unusable are subtracted: 100
        // texts with 2 unusable add 98.
        const auto preview = [&]
        {
            runner.Start(
                folder.Files(), ScopeName, rules, 0,
                [&](std::uint64_t, std::size_t, CStringList texts,
                    std::vector<CPreviewRunner::UnusableRow> unusable)
                { named += static_cast<std::size_t>(texts.GetCount()) - unusable.size(); },
                [](std::uint64_t) {});
            runner.Wait();
        };
        const Clock::time_point start = Clock::now();
        preview();
        const double iteration = SecondsSince(start);
        seconds += iteration;
        // Only the first preview is timed; setting up the cache, rule and runner is left out, and
        // so is the second preview.
        state.SetIterationTime(iteration);
        // Checked before the second preview, which adds to the same counter and would bring it to
        // 20,000.
        if (named != static_cast<std::size_t>(CPhotoFolder::kCount))
            state.SkipWithError("a photo got no date");
        const std::int64_t opened = cache->GetFilesOpened();
        preview();
        // The cache's count only grows during an iteration, so the difference is what the second
        // preview opened. It is summed over the iterations, not averaged.
        openedAgain += cache->GetFilesOpened() - opened;
        cacheBytes = cache->GetBytes();
    }
    ReportVsBaseline(state, "ReadFirst64KiB", seconds / static_cast<double>(state.iterations()));
    state.counters["second_preview_files_opened"] = static_cast<double>(openedAgain);
    // What a file's values take in the cache, against its budget.
    state.counters["cache_bytes_per_file"] = static_cast<double>(cacheBytes) / CPhotoFolder::kCount;
    state.SetItemsProcessed(state.iterations() * CPhotoFolder::kCount);
}

// exiv2 called directly for DateTimeOriginal on one thread: the library's own cost.
void BM_Exiv2OneThread(benchmark::State& state)
{
    const CPhotoFolder& folder = CPhotoFolder::Get();
    if (!folder.IsValid())
    {
        state.SkipWithError("cannot make the photos");
        return;
    }
    // The level is global to the process. Muted, the library spends no time printing warnings
    // inside the loop.
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    for (auto _ : state)
    {
        std::size_t found = 0;
        for (const std::string& path : folder.Paths())
        {
            const auto image = Exiv2::ImageFactory::open(path);
            // The EXIF data is empty until readMetadata() has parsed the file, so the look-up must
            // follow it.
            image->readMetadata();
            const auto date =
                image->exifData().findKey(Exiv2::ExifKey("Exif.Photo.DateTimeOriginal"));
            found += date != image->exifData().end() ? 1 : 0;
        }
        if (found != folder.Paths().size())
            state.SkipWithError("a photo got no date");
    }
    state.SetItemsProcessed(state.iterations() * CPhotoFolder::kCount);
}

// The same on every core, without the rule, the cache or the preview: how far the library
// itself spreads over the cores.
void BM_Exiv2AllCores(benchmark::State& state)
{
    const CPhotoFolder& folder = CPhotoFolder::Get();
    if (!folder.IsValid())
    {
        state.SkipWithError("cannot make the photos");
        return;
    }
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    for (auto _ : state)
    {
        std::atomic<std::size_t> found{0};
        // The chunk size and worker count are those of BM_ReadFirst64KiB, so the two differ in the
        // work per file and not in how it is shared out.
        RunInChunks(folder.Paths().size(), CPreviewRunner::kChunkRows, WorkerCount(), {},
                    [&](int, std::size_t first, std::size_t last)
                    {
                        for (std::size_t i = first; i < last; ++i)
                        {
                            const auto image = Exiv2::ImageFactory::open(folder.Paths()[i]);
                            image->readMetadata();
                            // Counts photos with any EXIF at all; unlike the one-thread benchmark,
                            // it looks up no date.
                            found += image->exifData().empty() ? 0 : 1;
                        }
                    });
        if (found != folder.Paths().size())
            state.SkipWithError("a photo got no EXIF");
    }
    state.SetItemsProcessed(state.iterations() * CPhotoFolder::kCount);
}

} // namespace

// Benchmarks run in the order of registration by default, so this one stands before the preview
// that needs its baseline.
BENCHMARK(BM_ReadFirst64KiB)->Unit(benchmark::kMillisecond);
// 0: a worker per core, as the window has them; 1: one.
BENCHMARK(BM_MetadataPreview)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Exiv2OneThread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Exiv2AllCores)->Unit(benchmark::kMillisecond);
