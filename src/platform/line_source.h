#ifndef BRISKO_PLATFORM_LINE_SOURCE_H
#define BRISKO_PLATFORM_LINE_SOURCE_H

#include <cstdio>
#include <string>

// The lines of a template file or a training corpus, from a file or from
// text held in memory. Readers take their lines through this one interface,
// so that both kinds of input go through the same checks and messages.
class line_source {
public:
    virtual ~line_source() {}
    // Starts (again) at the first line. False when the input cannot be opened.
    virtual bool open() = 0;
    // The next line without its line end ("\n" or "\r\n"). False at the end.
    virtual bool next(std::string& line) = 0;
    virtual void close() = 0;
    // What messages call the input: the path, or a name given by the host.
    virtual const char* name() const = 0;
    // The file the lines come from, or null for text in memory.
    virtual const char* file_path() const { return nullptr; }
    // Where line `line_no` (1-based, every line counted) is, for messages:
    // "line 3".
    virtual std::string place(long line_no) const;
    // The input as the subject of a message about all of it: "the training
    // file has".
    virtual const char* whole_has() const { return "the training file has"; }
};

// Lines of a file, read with the standard library's buffered input.
class file_lines : public line_source {
public:
    explicit file_lines(const char* path) : path(path), fp(nullptr) {}
    ~file_lines() override { close(); }
    file_lines(const file_lines&) = delete;
    file_lines& operator=(const file_lines&) = delete;

    bool open() override;
    bool next(std::string& line) override;
    void close() override;
    const char* name() const override { return path.c_str(); }
    const char* file_path() const override { return path.c_str(); }

private:
    std::string path;
    FILE* fp;
};

// Lines of a text held in memory (not copied: `text` must outlive the reads).
class text_lines : public line_source {
public:
    text_lines(const std::string& text, const char* name) : text(text), label(name), pos(0) {}

    bool open() override {
        pos = 0;
        return true;
    }
    bool next(std::string& line) override;
    void close() override {}
    const char* name() const override { return label.c_str(); }

protected:
    const std::string& text;

private:
    std::string label;
    size_t pos;  // start of the next line in text
};

// Sentences a host gave in memory, as rows with an empty line after each
// sentence. Messages name the sentence and the token, since the host never
// saw the lines.
class sentence_lines : public text_lines {
public:
    using text_lines::text_lines;
    std::string place(long line_no) const override;  // "sentence 2, token 1"
    const char* whole_has() const override { return "the training sentences have"; }
};

#endif
