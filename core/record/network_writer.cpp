#include "core/record/network_writer.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include <fmt/format.h>

#include "platform/durable_file.h"
#include "core/record/publish.h"
#include "core/record/table_file.h"
#include "core/base/sample_time.h"

namespace rdc::rec {

namespace fs = std::filesystem;
namespace lay = layout;

namespace {

constexpr int64_t kEpoch2001 = 978307200;  // 2001-01-01 00:00:00 UTC in seconds since 1970
// keepOpen: rows held in memory before they go to the file in one write per variable.
constexpr size_t kBatchRows = 512;

int64_t day_of(int32_t sampleTime) {
    const int64_t t = int64_t(sampleTime) + kEpoch2001;
    return t >= 0 ? t / 86400 : -((-t + 86399) / 86400);
}

std::string day_text(int64_t day) {
    const CalendarTime d = SampleTimeToDate(int32_t(day * 86400 - kEpoch2001));
    return fmt::format("{:04}{:02}{:02}", d.year, d.month, d.day);
}

std::string now_text() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                       tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// The part number of a file name of that stem ("MWR_1C01_..._A20261213"):
// 1 for STEM.nc, n for STEM_partN.nc, 0 for anything else.
int part_number(const std::string& name, const std::string& stem) {
    if (name.compare(0, stem.size(), stem) != 0) return 0;
    const std::string rest = name.substr(stem.size());
    if (rest == ".nc") return 1;
    if (rest.size() < 9 || rest.compare(0, 5, "_part") != 0 || rest.compare(rest.size() - 3, 3, ".nc") != 0) return 0;
    const std::string digits = rest.substr(5, rest.size() - 8);
    if (digits.empty() || digits.size() > 6 || digits[0] == '0') return 0;
    for (char c : digits)
        if (c < '0' || c > '9') return 0;
    const int n = std::stoi(digits);
    return n >= 2 ? n : 0;
}

std::string part_name(const std::string& stem, int number) {
    return number == 1 ? stem + ".nc" : fmt::format("{}_part{}.nc", stem, number);
}

std::string stem_of(const std::string& product, const network::Station& s, int64_t day) {
    const std::string name = network::file_name(product, s, day_text(day));
    return name.substr(0, name.size() - 3);
}

struct Part {
    int number;
    PublishedFile file;
    lay::FileIndex index;
    std::unique_ptr<lay::TableFile> open;  // keepOpen: the spare, being written
    size_t unflushed = 0;                  // keepOpen: rows put since the last flush
    bool ahead = false;                    // the spare holds rows NAME lacks: its publish was refused
    bool closed = false;

    Part(int n, const std::string& dir, const std::string& name, bool sync) : number(n), file(dir, name, sync) {}
};

struct Day {
    const lay::ProductSpec* product;
    int64_t day;
    std::string stem;
    std::vector<std::unique_ptr<Part>> parts;  // in number order; back() takes new rows
};

void add_error(CfResult& res, const std::string& what) {
    if (!res.error.empty()) res.error += "; ";
    res.error += what;
}

} // namespace

struct NetworkWriter::Impl {
    std::string dir;
    network::Station station;
    CfAttributes common;
    CfOptions options;
    std::map<std::pair<std::string, int64_t>, std::unique_ptr<Day>> days;
    double fixLatitude = NAN, fixLongitude = NAN;  // the last valid GPS position
    std::set<std::string> notesSeen;
    std::vector<std::string> notes;

    Impl(std::string d, network::Station s, CfAttributes c, CfOptions o)
        : dir(std::move(d)), station(std::move(s)), common(std::move(c)), options(o) {
        if (dir.empty()) dir = ".";
        if (dir.back() != '/') dir += '/';
    }

    lay::RowContext context() const {
        network::Station s = station;
        if (!s.latitude && !std::isnan(fixLatitude)) s.latitude = fixLatitude;
        if (!s.longitude && !std::isnan(fixLongitude)) s.longitude = fixLongitude;
        const network::Position p = network::station_position(s, nullptr);
        return lay::RowContext{p.latitude, p.longitude, p.altitude, station.irWavelengths};
    }

    std::unique_ptr<Part> new_part(const Day& d, int number) {
        return std::make_unique<Part>(number, dir, part_name(d.stem, number), options.syncToDisk);
    }

    Day& load(const lay::ProductSpec& p, int64_t day, CfResult& res) {
        const auto key = std::make_pair(std::string(p.id), day);
        auto it = days.find(key);
        if (it != days.end()) return *it->second;
        auto d = std::make_unique<Day>();
        d->product = &p;
        d->day = day;
        d->stem = stem_of(p.id, station, day);
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec) throw PublishError(fmt::format("{}: {}", dir, ec.message()));
        const std::string stem = d->stem;
        PublishedFile::remove_leftovers(dir, [&](const std::string& name) { return part_number(name, stem) > 0; });
        std::vector<int> numbers;
        for (const fs::directory_entry& e : fs::directory_iterator(dir, ec))
            if (const int n = part_number(e.path().filename().string(), stem)) numbers.push_back(n);
        if (ec) throw PublishError(fmt::format("{}: {}", dir, ec.message()));
        std::sort(numbers.begin(), numbers.end());
        for (int n : numbers) {
            std::unique_ptr<Part> part = new_part(*d, n);
            try {
                part->index = lay::read_index(part->file.path(), p);
            } catch (const std::runtime_error& e) {
                if (plat::file_in_use(part->file.path(), true))
                    throw PublishError(fmt::format("{}: being written by another program", part->file.path()));
                const std::string aside = PublishedFile::move_aside(part->file.path());
                res.damaged.push_back(aside);
                add_error(res, fmt::format("{} did not open ({}); moved to {}", part->file.path(), e.what(), aside));
                continue;
            }
            part->file.adopt();
            d->parts.push_back(std::move(part));
        }
        Day& out = *d;
        days.emplace(key, std::move(d));
        return out;
    }

    void note(const std::vector<std::string>& ns) {
        for (const std::string& n : ns)
            if (notesSeen.insert(n).second) notes.push_back(n);
    }

    struct Placement {
        size_t row;
        lay::BlockRow values;
    };

    // The rows into the part's spare, published; keepOpen: into the open spare.
    void write(const Day& d, Part& p, const std::vector<Placement>& rows) {
        if (p.closed) throw PublishError(p.file.path() + ": written after it was closed");
        const lay::ProductSpec& productTable = *d.product;
        const auto globals = [&] {
            return network::global_attributes(productTable.id, station, common, day_text(d.day), network::new_uuid(),
                                              now_text());
        };
        if (options.keepOpen) {
            if (!p.open) {
                if (p.file.published()) {
                    p.file.refresh_spare();
                    p.open = std::make_unique<lay::TableFile>(p.file.spare(), productTable, nullptr);
                } else {
                    const auto g = globals();
                    p.open = std::make_unique<lay::TableFile>(p.file.spare(), productTable, &g);
                }
            }
            for (const Placement& r : rows) p.open->put(r.row, r.values);
            p.unflushed += rows.size();
            if (p.unflushed >= kBatchRows) {
                p.open->flush();
                p.unflushed = 0;
            }
            return;
        }
        const bool creating = !p.file.published();
        try {
            std::unique_ptr<lay::TableFile> f;
            if (creating) {
                const auto g = globals();
                f = std::make_unique<lay::TableFile>(p.file.spare(), productTable, &g);
            } else {
                // A spare whose publish was refused already has the rows NAME lacks.
                if (!p.ahead) p.file.refresh_spare();
                f = std::make_unique<lay::TableFile>(p.file.spare(), productTable, nullptr);
            }
            for (const Placement& r : rows) f->put(r.row, r.values);
            f->close();
            p.file.publish();
            p.ahead = false;
        } catch (const PublishTargetInUse& e) {
            if (creating) {
                p.file.discard_spare();
                throw PublishError(e.what());
            }
            p.ahead = true;
            throw;
        } catch (...) {
            p.file.discard_spare();
            p.ahead = false;
            throw;
        }
    }

    // A part no longer written: what keepOpen held, or what a refused
    // publish left, goes out; the hidden copies are removed.
    void close_part(Part& p, bool keep) {
        std::string error;
        try {
            if (p.open && keep) {
                p.open->close();
                p.file.publish();
            } else if (p.ahead && keep) {
                p.file.publish();
            }
        } catch (const std::exception& e) {
            error = p.ahead ? fmt::format("{}; its rows since it was last published are in the archive only", e.what())
                            : e.what();
        }
        p.open.reset();
        p.file.drop_copies();
        p.closed = true;
        p.ahead = false;
        if (!error.empty()) throw PublishError(error);
    }

    void close_day(Day& d, const Part* failed, CfResult& res) {
        for (auto& p : d.parts) {
            const bool kept = p->open != nullptr && p.get() != failed;
            try {
                close_part(*p, p.get() != failed);
                if (kept) res.files.push_back(p->file.path());
            } catch (const std::exception& e) {
                add_error(res, e.what());
            }
        }
    }

    void drop_day(const std::pair<std::string, int64_t>& key, const Part* failed, CfResult& res) {
        auto it = days.find(key);
        if (it == days.end()) return;
        close_day(*it->second, failed, res);
        days.erase(it);
    }

    CfResult append(const DecodedReply& reply) {
        CfResult res;
        // Every block the walk read whole: a reply cut short loses only the
        // block the bytes ran out in.
        std::vector<const DecodedBlock*> blocks;
        for (const DecodedBlock& b : reply.blocks)
            if ((reply.whole || b.whole) && b.sampleTime > 0) blocks.push_back(&b);
        // The position first, then the rows that use it; oldest first, so
        // that blocks of one reply never look like a step back in time.
        for (const DecodedBlock* b : blocks)
            if (b->kind == "HKD") {
                network::Station none;
                const network::Position fix = network::station_position(none, b);
                if (!std::isnan(fix.latitude)) fixLatitude = fix.latitude, fixLongitude = fix.longitude;
            }
        std::stable_sort(blocks.begin(), blocks.end(),
                         [](const DecodedBlock* a, const DecodedBlock* b) { return a->sampleTime < b->sampleTime; });
        const lay::RowContext ctx = context();

        struct Group {
            std::pair<std::string, int64_t> key;
            Day* day;
            Part* part;
            std::vector<Placement> rows;
        };
        std::vector<Group> groups;
        std::set<std::pair<std::string, int64_t>> touched;
        bool any = false;
        try {
            for (const lay::ProductSpec& p : network::table().products) {
                // The blocks of one reply for one file stay together: when one
                // needs a new part, all of them go to it.
                std::map<int64_t, std::vector<std::pair<const DecodedBlock*, lay::BlockRow>>> byDay;
                for (const DecodedBlock* b : blocks) {
                    lay::BlockRow row = lay::block_row(p, *b, ctx);
                    note(row.notes);
                    if (row.values.empty()) continue;
                    any = true;
                    byDay[day_of(b->sampleTime)].push_back({b, std::move(row)});
                }
                for (auto& [day, rows] : byDay) {
                    touched.insert({p.id, day});
                    Day& d = load(p, day, res);
                    std::vector<std::pair<const DecodedBlock*, lay::BlockRow>> fresh;
                    for (auto& r : rows) {
                        const bool seen = std::any_of(d.parts.begin(), d.parts.end(), [&](const auto& part) {
                            return part->index.holds(r.first->sampleTime, r.first->kind);
                        });
                        if (!seen) fresh.push_back(std::move(r));
                    }
                    if (fresh.empty()) continue;
                    const bool fits = !d.parts.empty() && std::all_of(fresh.begin(), fresh.end(), [&](const auto& r) {
                        return d.parts.back()->index.fits(r.second);
                    });
                    if (!fits) d.parts.push_back(new_part(d, d.parts.empty() ? 1 : d.parts.back()->number + 1));
                    Group g{{p.id, day}, &d, d.parts.back().get(), {}};
                    for (auto& [b, row] : fresh) {
                        if (!g.part->index.fits(row)) {
                            // Two blocks of one reply disagree: each part as it needs.
                            if (!g.rows.empty()) groups.push_back(std::move(g));
                            d.parts.push_back(new_part(d, d.parts.back()->number + 1));
                            g = Group{{p.id, day}, &d, d.parts.back().get(), {}};
                        }
                        const size_t at = g.part->index.place(row, b->kind);
                        g.rows.push_back({at, std::move(row)});
                    }
                    groups.push_back(std::move(g));
                }
            }
        } catch (const std::exception& e) {
            // The index may hold rows that were never written: read it again next time.
            for (const auto& k : touched) drop_day(k, nullptr, res);
            res.outcome = CfResult::Failed;
            add_error(res, e.what());
            return res;
        }
        if (groups.empty()) {
            res.outcome = any ? CfResult::Duplicate : CfResult::NothingToWrite;
            return res;
        }
        res.outcome = CfResult::Written;
        for (size_t i = 0; i < groups.size(); ++i) {
            Group& g = groups[i];
            try {
                write(*g.day, *g.part, g.rows);
                if (std::find(res.files.begin(), res.files.end(), g.part->file.path()) == res.files.end())
                    res.files.push_back(g.part->file.path());
            } catch (const PublishTargetInUse& e) {
                res.outcome = CfResult::Failed;
                add_error(res, fmt::format("{}; its new rows wait in a hidden copy for the next append", e.what()));
            } catch (const std::exception& e) {
                res.outcome = CfResult::Failed;
                add_error(res, e.what());
                // What the files hold is known again only by reading them.
                for (size_t j = i; j < groups.size(); ++j) drop_day(groups[j].key, j == i ? g.part : nullptr, res);
                return res;
            }
        }
        retire(res);
        return res;
    }

    // Parts that take no more rows, and days two behind the newest of their
    // product, are closed.
    void retire(CfResult& res) {
        std::map<std::string, int64_t> newest;
        for (const auto& [key, d] : days)
            newest[key.first] = std::max(newest.count(key.first) ? newest[key.first] : INT64_MIN, key.second);
        for (auto it = days.begin(); it != days.end();) {
            Day& d = *it->second;
            if (it->first.second < newest[it->first.first] - 1) {
                close_day(d, nullptr, res);
                it = days.erase(it);
                continue;
            }
            for (size_t i = 0; i + 1 < d.parts.size(); ++i) {
                if (d.parts[i]->closed) continue;
                try {
                    close_part(*d.parts[i], true);
                } catch (const std::exception& e) {
                    add_error(res, e.what());
                }
            }
            ++it;
        }
    }

    CfResult finish() {
        CfResult res;
        for (auto& [key, d] : days) close_day(*d, nullptr, res);
        days.clear();
        if (!res.files.empty()) res.outcome = CfResult::Written;
        if (!res.error.empty()) res.outcome = CfResult::Failed;
        return res;
    }
};

NetworkWriter::NetworkWriter(std::string outDir, network::Station station, CfAttributes common, CfOptions options)
    : impl_(new Impl(std::move(outDir), std::move(station), std::move(common), options)) {}

NetworkWriter::~NetworkWriter() {
    impl_->finish();
    delete impl_;
}

CfResult NetworkWriter::append(const DecodedReply& reply) { return impl_->append(reply); }
CfResult NetworkWriter::finish() { return impl_->finish(); }

std::vector<std::string> NetworkWriter::take_notes() {
    std::vector<std::string> out;
    out.swap(impl_->notes);
    return out;
}

std::vector<std::string> NetworkWriter::day_files(const std::string& outDir, const network::Station& station,
                                                  int32_t sampleTime) {
    std::string dir = outDir.empty() ? "." : outDir;
    if (dir.back() != '/') dir += '/';
    std::vector<std::string> out;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
        const std::string name = e.path().filename().string();
        for (const std::string& product : network::product_ids())
            if (part_number(name, stem_of(product, station, day_of(sampleTime)))) out.push_back(dir + name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace rdc::rec
