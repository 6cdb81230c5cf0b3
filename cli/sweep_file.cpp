/*
 * Stores a sweep's rows on disk as they finish, as CSV lines or as one JSON array, and holds the
 * same text in memory keyed by row index. Start writes the kept rows as a complete file and opens
 * it, Append adds rows in whatever order they arrive, and Finish closes the descriptor and
 * rewrites the file from the map, which puts the rows in index order. ReadExisting shares none of
 * that state: it reads what a path already holds.
 */
#include "cli/sweep_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "io/write_file.h"

namespace zorvane::cli {
namespace {

// Writes all of `data` at `offset`, or at the end when the file was opened for appending.
std::string WriteAll(int fd, const std::string& data, long long offset, bool append) {
    const char* next = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        const ssize_t written =
            append ? ::write(fd, next, left) : ::pwrite(fd, next, left, static_cast<off_t>(offset));
        if (written < 0) {
            // A signal can interrupt the call before any byte is written, so the same bytes are
            // tried again.
            if (errno == EINTR) {
                continue;
            }
            return std::strerror(errno);
        }
        // The call may take fewer bytes than asked, so the pointer, the count and the offset move
        // together and the loop sends the rest.
        next += written;
        left -= static_cast<std::size_t>(written);
        offset += written;
    }
    return {};
}

std::string TableText(SweepFormat format, const std::vector<SweepColumn>& columns,
                      const std::map<std::int64_t, std::string>& lines) {
    std::string text;
    if (format == SweepFormat::Csv) {
        text = CsvHeader(columns);
        for (const auto& [row, line] : lines) {
            text += line;
        }
        return text;
    }
    text = "[\n";
    std::size_t left = lines.size();
    for (const auto& [row, line] : lines) {
        text += line;
        // With two rows, left drops to 1 and a comma follows the first object, then to 0 and a
        // bare newline ends the second.
        text += --left > 0 ? ",\n" : "\n";
    }
    return text + "]\n";
}

} // namespace

SweepRowFile::~SweepRowFile() {
    Close();
}

void SweepRowFile::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        // The reset makes a second Close do nothing, as when the destructor runs after Finish.
        fd_ = -1;
    }
}

std::string SweepRowFile::Start(const std::string& path, SweepFormat format,
                                const SweepTable& table) {
    path_ = path;
    format_ = format;
    columns_ = table.columns;
    lines_.clear();
    for (const SweepRow& row : table.rows) {
        lines_[RowIndexOf(row)] =
            format == SweepFormat::Csv ? CsvLine(columns_, row) : JsonObject(columns_, row);
    }
    const std::string text = TableText(format_, columns_, lines_);
    if (const Result<> written = WriteFile(path_, text); !written) {
        return written.error();
    }
    // JSON rows must overwrite the closing bracket, and on Linux pwrite ignores its offset under
    // O_APPEND, so the flag is for CSV alone.
    fd_ =
        ::open(path_.c_str(), O_WRONLY | O_CLOEXEC | (format_ == SweepFormat::Csv ? O_APPEND : 0));
    if (fd_ < 0) {
        return std::strerror(errno);
    }
    size_ = static_cast<long long>(text.size());
    return {};
}

std::string SweepRowFile::Append(std::int64_t row, const SweepRow& values) {
    std::string line =
        format_ == SweepFormat::Csv ? CsvLine(columns_, values) : JsonObject(columns_, values);
    std::string data;
    long long offset = size_;
    if (format_ == SweepFormat::Csv) {
        data = line;
    } else if (lines_.empty()) {
        // "[\n]\n" becomes "[\n{row}\n]\n"
        offset = size_ - 2;
        data = line + "\n]\n";
    } else {
        // "...}\n]\n" becomes "...},\n{row}\n]\n"
        offset = size_ - 3;
        data = ",\n" + line + "\n]\n";
    }
    if (std::string reason = WriteAll(fd_, data, offset, format_ == SweepFormat::Csv);
        !reason.empty()) {
        return reason;
    }
    // The JSON text covers the old closing bytes, so the new size counts from offset, not from the
    // old size.
    size_ = offset + static_cast<long long>(data.size());
    lines_[row] = std::move(line);
    return {};
}

std::string SweepRowFile::Finish() {
    Close();
    const Result<> written = WriteFile(path_, TableText(format_, columns_, lines_));
    return written ? std::string() : written.error();
}

ExistingFile ReadExisting(const std::string& path) {
    ExistingFile file;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        // A path that does not exist is no problem: the result stays empty.
        if (errno != ENOENT) {
            file.problem = std::strerror(errno);
        }
        return file;
    }
    if (S_ISDIR(info.st_mode)) {
        file.problem = std::strerror(EISDIR);
        return file;
    }
    if (!S_ISREG(info.st_mode)) {
        file.problem = "it is not a regular file (give a file name, or - for standard output)";
        return file;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        file.problem = std::strerror(errno);
        return file;
    }
    file.text.assign(std::istreambuf_iterator<char>(in), {});
    if (in.bad()) {
        file.problem = "it could not be read";
        return file;
    }
    // An empty file counts as absent, so it holds nothing to resume.
    file.exists = !file.text.empty();
    return file;
}

} // namespace zorvane::cli
