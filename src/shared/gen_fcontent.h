// File contents: lines, trimmed lines and words read from streams into
// growing buffers, whole lines of any length, first lines and whole contents
// of named files, word splitting, line counts, archive and ELF recognition,
// appending formatted text, and copies of files and stream parts.
//
// Growing buffers: the caller owns a buffer pointer and its size (both
// NULL/0 at first, or a hook allocation with its true size); the readers
// grow it through the realloc hook and store both back; the caller frees it
// once after the last read.  Named files are opened through the view paths.
#pragma once

#include <cstdint>
#include <cstdio>

char *gen_readline(FILE *f, char **buf, int *size);
char *gen_readline_trim(FILE *f, char **buf, int *size, int skip_empty,
                        int strip_comment);
char *gen_readword(FILE *f, char **buf, int *size);
char *gen_fgets_alloc(FILE *f);
// 0 archive-like without a known magic, 1 plain file (or no stream),
// 2 "!<arch>\n", 3 "<aiaff>\n", 4 "!<elfa>\n", 5 "!<arch64>\n",
// 6 a magic damaged by CR LF conversion.
int gen_archive_kind(FILE *f, const char *name);
int gen_is_elf(FILE *f);

int gen_count_lines(const char *name);
int64_t gen_read_file_n(const char *name, void *buf, int64_t n);
char *gen_read_file(const char *name);
char *gen_read_text_file(const char *name);
int gen_load_file(const char *name, char **buf, int64_t *len);
char *gen_file_first_line(const char *name);
char *gen_file_first_line_in(const char *dir, const char *sub,
                             const char *name, const char *def);
char **gen_split_words(const char *text, int *count);
char **gen_read_file_words(const char *name, int *count);
void gen_free_strv(char **v, int n);
int gen_append_printf(const char *name, const char *fmt, ...)
    __attribute__((format(printf, 2, 3)));
int gen_copy_file_to_stream(const char *name, FILE *out);
int gen_copy_text_file_to_stream(const char *name, FILE *out);
int gen_copy_stream_n(FILE *in, FILE *out, int64_t n);
