#ifndef DALV_CRASHREPORT_SENTRY_H
#define DALV_CRASHREPORT_SENTRY_H

/* Crash-report client: events, attachments and user feedback sent as envelopes to the service the
 * DSN names, a crash handler whose records are reported at the next start, and user consent.
 * Without a valid DSN sentry_init fails once with a log line and every other call does nothing. */

#include <stdarg.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum sentry_level_e {
    SENTRY_LEVEL_DEBUG = -1,
    SENTRY_LEVEL_INFO = 0,
    SENTRY_LEVEL_WARNING = 1,
    SENTRY_LEVEL_ERROR = 2,
    SENTRY_LEVEL_FATAL = 3,
} sentry_level_t;

typedef struct sentry_options_s sentry_options_t;
typedef struct sentry_scope_s sentry_scope_t;

/* An event or feedback under construction; owned by the caller until captured. */
typedef struct sentry_value_s {
    void* _ptr;
} sentry_value_t;

typedef struct sentry_uuid_s {
    char bytes[16];
} sentry_uuid_t;

typedef void (*sentry_logger_function_t)(sentry_level_t level, const char* message, va_list args,
                                         void* userdata);

sentry_options_t* sentry_options_new(void);
void sentry_options_free(sentry_options_t* opts);
void sentry_options_set_dsn(sentry_options_t* opts, const char* dsn);
void sentry_options_set_database_path(sentry_options_t* opts, const char* path);
void sentry_options_set_release(sentry_options_t* opts, const char* release);
void sentry_options_set_environment(sentry_options_t* opts, const char* environment);
void sentry_options_set_require_user_consent(sentry_options_t* opts, int val);
void sentry_options_set_logger(sentry_options_t* opts, sentry_logger_function_t func, void* userdata);
void sentry_options_set_debug(sentry_options_t* opts, int debug);
/* How long sentry_close sends what is queued, in milliseconds (2000 unless set). */
void sentry_options_set_shutdown_timeout(sentry_options_t* opts, uint64_t shutdown_timeout);

/* Takes the options. 0 on success. */
int sentry_init(sentry_options_t* options);
/* Sends what is queued for at most the shutdown timeout, then stops; what is left stays for the next start. */
int sentry_close(void);

void sentry_user_consent_give(void);
void sentry_user_consent_revoke(void);
void sentry_user_consent_reset(void);

sentry_scope_t* sentry_local_scope_new(void);
void sentry_scope_attach_file(sentry_scope_t* scope, const char* path);
/* Non-zero: the event is one the user asked to send (a support message). It and the feedback
 * captured for it next are stored whatever the crash-report consent, which stays as it is. */
void sentry_scope_set_user_requested(sentry_scope_t* scope, int requested);

sentry_value_t sentry_value_new_message_event(sentry_level_t level, const char* logger, const char* text);
sentry_value_t sentry_value_new_feedback(const char* message, const char* email, const char* name,
                                         const sentry_uuid_t* event_id);
void sentry_value_decref(sentry_value_t value);

/* Both take the event and the scope; the nil id when nothing was captured, also when the envelope
 * could not be stored (outbox full, a write error, larger than the transport reads). A captured
 * event is stored at once but waits for the feedback captured for it next, which joins its
 * envelope; the next capture, consent change or sentry_close sends it alone. Attachments that would
 * make the envelope too large are left out with a log line. */
sentry_uuid_t sentry_capture_event_with_scope(sentry_value_t event, sentry_scope_t* scope);
/* Takes the feedback. 0 when it is stored for sending (with its waiting event); otherwise that
 * event is dropped too, so that it does not go out without the feedback. */
int sentry_capture_feedback(sentry_value_t user_feedback);

int sentry_uuid_is_nil(const sentry_uuid_t* uuid);
/* 36 characters and the terminating zero. */
void sentry_uuid_as_string(const sentry_uuid_t* uuid, char str[37]);

#ifdef __cplusplus
}
#endif

#endif
