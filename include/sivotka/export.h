/* sivotka/export.h: SIVOTKA_API marks what the library exports. Usable from
 * C and C++.
 *
 * The library is compiled with hidden visibility, so that of everything it is
 * made of only the calls and classes of its public headers, each marked
 * SIVOTKA_API, are visible to the programs that link its shared library
 * (and its static archive keeps the rest local). A program that uses the
 * headers gets the same default visibility for the marked names, which is
 * what it would have without the mark. */
#ifndef SIVOTKA_EXPORT_H
#define SIVOTKA_EXPORT_H

#if defined(__GNUC__) || defined(__clang__)
#define SIVOTKA_API __attribute__((visibility("default")))
#else
#define SIVOTKA_API
#endif

#endif
