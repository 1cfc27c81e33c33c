#pragma once
// Publishing a file so that a kill at any moment leaves it whole: the
// published name is never written in place. It has two hidden copies in
// the same directory, `.NAME.a` and `.NAME.b`, and NAME is a hard link to
// one of them. New content goes into the other copy, which is closed,
// optionally fsynced, hard-linked to `.NAME.tmp` and renamed over NAME in
// one step. A reader always finds a whole file and never holds the one
// being written. Windows does not replace a file a reader holds open: the
// publish then fails with PublishTargetInUse and the written copy stays
// as it is, for the next try. The only code that knows the hidden names.
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace rdc::rec {

class PublishError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The published name is still held by another program (Windows).
class PublishTargetInUse : public PublishError {
public:
    using PublishError::PublishError;
};

class PublishedFile {
public:
    // NAME in DIR (a directory path ending in '/').
    PublishedFile(const std::string& dir, const std::string& name, bool syncToDisk);

    const std::string& path() const { return path_; }
    bool published() const { return published_ >= 0; }

    // NAME exists: find which hidden copy it is, or make one a link to it.
    void adopt();
    // The hidden copy the next content goes to (the one NAME is not).
    std::string spare() const { return hidden_[spareIndex()]; }
    // The spare made a fresh copy of NAME (a fresh inode: a reader may still
    // hold the old one). Throws PublishError.
    void refresh_spare();
    // Whether another program holds the spare open.
    bool spare_in_use() const;
    // The spare, written and closed, becomes NAME. Throws PublishTargetInUse
    // or PublishError.
    void publish();
    // The spare removed (its content is not to be published).
    void discard_spare();
    // Both hidden copies and the staging link removed; NAME keeps its file.
    void drop_copies();

    // Hidden copies and staging links in DIR whose published name `owned`
    // says is ours: leftovers of a writer that was stopped, removed.
    static void remove_leftovers(const std::string& dir, const std::function<bool(const std::string&)>& owned);
    // The hidden copies and the staging link a published file at PATH may
    // have beside it (whether they exist or not).
    static std::vector<std::string> hidden_of(const std::string& path);
    // Whether a file name in a directory of published files is one of the
    // hidden copies or staging links, not a published file.
    static bool is_hidden(const std::string& name) { return !name.empty() && name[0] == '.'; }
    // A file that does not open, moved aside as NAME.damaged (NAME.damaged2,
    // ...); returns the new path. Throws PublishError, also when another
    // program holds it open for writing.
    static std::string move_aside(const std::string& path);

private:
    std::string dir_, path_, hidden_[2], staging_;
    bool sync_;
    int published_ = -1;

    int spareIndex() const { return published_ < 0 ? 1 : 1 - published_; }
};

}  // namespace rdc::rec
