#pragma once
// How both layouts' writers let go of the days they hold open: a day is a
// run of parts (each with `file`, a PublishedFile, `open`, what keepOpen
// holds, and `closed`), keyed by (product, day) in a std::map of
// unique_ptr. `close_part(part, keep)` publishes what a part held back when
// `keep`, drops its hidden copies and marks it closed; it throws when the
// rows do not get out.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <map>
#include <string>

#include "core/record/cf_writer.h"
#include "core/record/publish.h"

namespace rdc::rec {

// Every part of the day closed; a part kept open (keepOpen) that got out is
// named in res.files, one that did not is an error. `failed`, the part a
// write failed in, is given up, not published.
template <class Day, class ClosePart>
void close_day(Day& d, const void* failed, CfResult& res, ClosePart&& close_part) {
    for (auto& p : d.parts) {
        const bool kept = p->open != nullptr && p.get() != failed;
        try {
            close_part(*p, p.get() != failed);
            if (kept) res.files.push_back(p->file.path());
        } catch (const std::exception& e) {
            res.add_error(e.what());
        }
    }
}

// The day of `key`, if held, closed and forgotten: its files are read
// again when it is next touched.
template <class Days, class ClosePart>
void drop_day(Days& days, const typename Days::key_type& key, const void* failed, CfResult& res,
              ClosePart&& close_part) {
    auto it = days.find(key);
    if (it == days.end()) return;
    close_day(*it->second, failed, res, close_part);
    days.erase(it);
}

// Parts that take no more rows (all but a day's last), and days two behind
// the newest of their product, are closed. A part that does not get out
// (keepOpen's rows not published, rows a reader kept out) fails the
// append: rows are missing.
template <class Days, class ClosePart>
void retire_days(Days& days, CfResult& res, ClosePart&& close_part) {
    const size_t errorBefore = res.error.size();
    std::map<typename Days::key_type::first_type, int64_t> newest;
    for (const auto& [key, d] : days) {
        auto n = newest.emplace(key.first, key.second).first;
        n->second = std::max(n->second, key.second);
    }
    for (auto it = days.begin(); it != days.end();) {
        auto& d = *it->second;
        if (it->first.second < newest[it->first.first] - 1) {
            close_day(d, nullptr, res, close_part);
            it = days.erase(it);
            continue;
        }
        for (size_t i = 0; i + 1 < d.parts.size(); ++i) {
            if (d.parts[i]->closed) continue;
            try {
                close_part(*d.parts[i], true);
            } catch (const std::exception& e) {
                res.add_error(e.what());
            }
        }
        ++it;
    }
    if (res.error.size() != errorBefore) res.outcome = CfResult::Failed;
}

// Each group's rows into its part (`write(group)`; a group has `key`, its
// day's, and `part`), then the parts no longer written retired. A publish
// a reader refused leaves the rows in the hidden copy and the other groups
// go on; any other failure ends the append, and the days from that group
// on are dropped: what their files hold is known again only by reading
// them. False after such a failure.
template <class Days, class Groups, class Write, class ClosePart>
bool write_groups(Days& days, Groups& groups, CfResult& res, Write&& write, ClosePart&& close_part) {
    res.outcome = CfResult::Written;
    for (size_t i = 0; i < groups.size(); ++i) {
        auto& g = groups[i];
        try {
            write(g);
            const std::string& path = g.part->file.path();
            if (std::find(res.files.begin(), res.files.end(), path) == res.files.end()) res.files.push_back(path);
        } catch (const PublishTargetInUse& e) {
            res.outcome = CfResult::Failed;
            res.add_error(std::string(e.what()) + "; its new rows wait in a hidden copy for the next append");
        } catch (const std::exception& e) {
            res.outcome = CfResult::Failed;
            res.add_error(e.what());
            for (size_t j = i; j < groups.size(); ++j)
                drop_day(days, groups[j].key, j == i ? g.part : nullptr, res, close_part);
            return false;
        }
    }
    retire_days(days, res, close_part);
    return true;
}

// Every day closed, what keepOpen held published.
template <class Days, class ClosePart>
CfResult finish_days(Days& days, ClosePart&& close_part) {
    CfResult res;
    for (auto& [key, d] : days) close_day(*d, nullptr, res, close_part);
    days.clear();
    if (!res.files.empty()) res.outcome = CfResult::Written;
    if (!res.error.empty()) res.outcome = CfResult::Failed;
    return res;
}

}  // namespace rdc::rec
