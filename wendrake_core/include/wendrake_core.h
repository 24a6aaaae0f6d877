#pragma once
/* The native core library's C interface. Every call returns 0 on success and a
 * non-zero status on failure. Buffers the library hands out (out parameters) are
 * owned by the caller and freed with wendrake_core_free. Texts are UTF-8, NUL
 * terminated. */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define WENDRAKE_CORE_ABI_VERSION 1

#if defined(__GNUC__)
#define WENDRAKE_CORE_EXPORT __attribute__((visibility("default")))
#else
#define WENDRAKE_CORE_EXPORT
#endif

WENDRAKE_CORE_EXPORT int wendrake_core_abi_version(void);

/* The start-up hook; runs once. */
WENDRAKE_CORE_EXPORT int wendrake_core_init_app(void);

/* One daemon protocol frame around a payload. *out is NULL and *out_len 0 when the
 * library has nothing to give (the caller frames the message itself). */
WENDRAKE_CORE_EXPORT int wendrake_core_encode_phone_frame(const uint8_t* payload, size_t len, uint8_t** out,
                                                          size_t* out_len);

/* Lexical ranking: a query and a JSON list of {"id","fields":[{"weight","text"}]}
 * in, a JSON list of {"id","score"} out, best first, matching documents only. */
WENDRAKE_CORE_EXPORT int wendrake_core_rank_lexical_json(const char* query, const char* documents_json, char** out);

/* New-pane defaults: the request JSON in, the reply JSON out. */
WENDRAKE_CORE_EXPORT int wendrake_core_resolve_new_pane_defaults_json(const char* request_json, char** out);

WENDRAKE_CORE_EXPORT void wendrake_core_free(void* buffer);

#ifdef __cplusplus
}
#endif
