/* The native acceleration library's C interface. Only plain integers, doubles, flat arrays,
   bit masks and opaque handles cross it. */
#ifndef BRIMSOLT_CORE_H
#define BRIMSOLT_CORE_H

#ifdef __cplusplus
extern "C" {
#endif

#define BRIMSOLT_API __attribute__((visibility("default")))

/* Answers 1: the library is loaded and callable. */
BRIMSOLT_API int bc_ping(void);
/* Version of the library's interface. */
BRIMSOLT_API int bc_core_version(void);

#ifdef __cplusplus
}
#endif

#endif
