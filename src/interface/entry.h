/*
 * Declares the C-linkage functions that run a whole training job or a whole test run, with every
 * setting passed as text; the CWrapper_ forms take the address of each string pointer and forward
 * what it points to.
 */
#ifndef BRISKO_INTERFACE_ENTRY_H
#define BRISKO_INTERFACE_ENTRY_H

// Exported entry points with plain C symbol names.
extern "C" {
void quav_crf_learn(const char* templet_path, const char* training_path, const char* model_path,
                    const char* sigma, const char* freq_thresh, const char* thread_num,
                    const char* max_iter, const char* eta, const char* algorithm,
                    const char* depth, const char* unused);
void quav_crf_test(const char* model_path, const char* test_path, const char* result_path,
                   const char* margin, const char* seqp, const char* nbest);
// Each argument is dereferenced once before forwarding, so all eleven must point at a string
// pointer, the ignored last one included.
void CWrapper_crf_learn(char** a1, char** a2, char** a3, char** a4, char** a5, char** a6,
                        char** a7, char** a8, char** a9, char** a10, char** a11);
void CWrapper_crf_test(char** a1, char** a2, char** a3, char** a4, char** a5, char** a6);
}

#endif
