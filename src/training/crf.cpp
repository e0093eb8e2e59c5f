/*
 * Passes packing, pruning, weight compaction and settings on to free functions, and itself parks
 * the packed corpus on disk for low-memory training. compress comes first, because it asks for a
 * data_buffer with room for the lent vectors. unload then copies the buffer to two scratch files,
 * after which lend_work_vectors may hand out the same memory, and load reads the packed bytes back
 * over it. data_size must stay unchanged between unload and load, since both derive the file sizes
 * from it.
 */
#include "training/crf.h"

#include "features/packing.h"
#include "features/pruning.h"
#include "model/training_algorithm.h"
#include "model/settings.h"
#include "platform/messages.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace {
const char* const data_files[2] = {"__data1", "__data2"};
}

// The corpus's expander reads the marks of the model base, which is made
// first.
CRF::CRF() : training_corpus(begin_marks, end_marks) {
    // The named settings start at the defaults of the settings table.
    apply_setting_defaults(*this);
}

bool CRF::lends_work_vectors() const { return prior == 1 && is_likelihood(training_algorithm_of(algorithm)); }

void CRF::lend_work_vectors(double*& first, double*& second) {
    first = lends_work_vectors() ? reinterpret_cast<double*>(data_buffer.get()) : nullptr;
    // The vectors lie back to back: with 1000 parameters the second starts at double 1000, and
    // both fill the 16000 bytes that compress asks for.
    second = first ? first + parameter_num : nullptr;
}

bool CRF::compress() {
    const size_t lent = lends_work_vectors() ? 2 * (size_t)parameter_num * sizeof(double) : 0;
    return pack_corpus(*this, *this, lent, short_of);
}

void CRF::shrink_feature() { shrink_features(*this, *this, freq_thresh, all_transitions); }

void CRF::adjust_data() { compact_weights(*this, *this, gradient); }

bool CRF::set_para(const char* name, const char* value) {
    store_named_setting(*this, name, value);
    return true;
}

CRF::~CRF() {
    // The scratch files are in the job's folder, which goes with everything
    // in it; an object that never had one parked them in the working folder.
    if (!work.ever_made())
        for (const char* name : data_files) platform::file_remove(name);
    work.remove();
}

bool CRF::unload() {
    size_t half = data_size / 2;
    // The second part takes the odd byte: a data_size of 7 gives parts of 3 and 4 bytes.
    const size_t sizes[2] = {half, data_size - half};
    const char* parts[2] = {data_buffer.get(), data_buffer.get() + half};
    for (int i = 0; i < 2; ++i) {
        const std::string name = work.file(data_files[i]);
        // Cleared so that an older error is not reported; a failure that sets no errno is shown as
        // EIO.
        errno = 0;
        FILE* fp = fopen(name.c_str(), "wb");
        bool ok = fp && fwrite(parts[i], 1, sizes[i], fp) == sizes[i];
        // Buffered bytes may reach the disk only at fclose, so its failure counts as a failed
        // write.
        if (fp && fclose(fp) != 0) ok = false;
        if (!ok) {
            say("can not write scratch file: %s (%s)\n", data_files[i], strerror(errno ? errno : EIO));
            return false;
        }
    }
    return true;
}

bool CRF::load() {
    size_t half = data_size / 2;
    const size_t sizes[2] = {half, data_size - half};
    // Whatever the lent work vectors held is overwritten here, so their results must be used
    // before this call.
    char* parts[2] = {data_buffer.get(), data_buffer.get() + half};
    for (int i = 0; i < 2; ++i) {
        const std::string name = work.file(data_files[i]);
        FILE* fp = fopen(name.c_str(), "rb");
        bool ok = fp && fread(parts[i], 1, sizes[i], fp) == sizes[i];
        const char* why = fp ? "file shorter than written" : strerror(errno);
        if (fp) fclose(fp);
        if (!ok) {
            say("can not read scratch file: %s (%s)\n", data_files[i], why);
            return false;
        }
    }
    return true;
}
