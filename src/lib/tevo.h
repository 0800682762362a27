/*
 * libtevo: PC-9801 .ASK and .TG2 pictures and .FLK archives in memory.
 *
 *   tevo_error error;
 *   tevo_picture *picture = tevo_decode(bytes, size, TEVO_KIND_AUTO, "CG01.ASK", NULL, 0, &error);
 *   if (!picture) { fprintf(stderr, "%s\n", error.message); ... }
 *   ... picture->width, picture->height, picture->pixels, picture->identity.palette ...
 *   tevo_picture_free(picture);
 *
 * The contract:
 * - Bytes in, values out: the library opens no file (tevo_write_file, which
 *   writes one when asked, aside), prints nothing, reads no environment
 *   variable and keeps no state between calls.
 * - Every call that can fail takes a tevo_error (NULL when the caller does
 *   not want it) and returns NULL or a status other than TEVO_OK; the error
 *   then holds the status and an English sentence saying why.
 * - Thread-safe: calls on different objects may run on any threads at
 *   once; one object (a screen, an archive) is used by one thread at a time.
 * - Whatever the library returns is freed by the caller with the free
 *   function named beside it. The structs it returns may grow at their ends
 *   in later minor versions; the caller never allocates one of them itself,
 *   except tevo_identity and tevo_error, whose layout is fixed for version 1.
 * - Colours are the PC-9801's 4-bit components, 0..15; as 8 bits, c * 17.
 * - Hostile input gives an error or a picture, never a crash or a read
 *   outside the bytes given.
 */
#ifndef TEVO_H
#define TEVO_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The interface's version; tevo_version() is that of the library loaded. */
#define TEVO_VERSION_MAJOR 1
#define TEVO_VERSION_MINOR 1
#define TEVO_VERSION_PATCH 0
#define TEVO_VERSION_NUMBER (TEVO_VERSION_MAJOR * 10000 + TEVO_VERSION_MINOR * 100 + TEVO_VERSION_PATCH)
#define TEVO_VERSION_STRING "1.1.0"

unsigned tevo_version(void);           /* TEVO_VERSION_NUMBER of the library */
const char* tevo_version_string(void); /* "1.1.0" */

/* Screen sizes of the PC-9801's normal resolution. */
#define TEVO_SCREEN_WIDTH 640
#define TEVO_SCREEN_HEIGHT 400

typedef enum tevo_status {
    TEVO_OK = 0,
    TEVO_ERROR_ARGUMENT = 1,    /* a NULL pointer, an index or value the call does not take */
    TEVO_ERROR_NOT_PICTURE = 2, /* no ASK tag, or a kind that cannot be told (TG2 has no signature) */
    TEVO_ERROR_EMPTY = 3,       /* the picture has no pixels on the screen */
    TEVO_ERROR_TOO_LARGE = 4,   /* more bytes than a picture or archive can hold */
    TEVO_ERROR_NO_MEMORY = 5,
    TEVO_ERROR_NOT_ARCHIVE = 6, /* shorter than an archive's 512-byte directory */
    TEVO_ERROR_OUTSIDE = 7,     /* an archive member whose bytes lie outside the archive */
    TEVO_ERROR_ENCODE = 8,      /* the pixels and identity do not fit the format asked for */
    TEVO_ERROR_IDENTITY = 9,    /* a text that is no identity's text form */
    TEVO_ERROR_WRITE = 10       /* the file could not be written (since 1.1) */
} tevo_status;

typedef struct tevo_error {
    tevo_status status;
    char message[256]; /* NUL-terminated; "" with TEVO_OK */
} tevo_error;

/* The status's sentence in general words ("" for an unknown one). */
const char* tevo_status_text(tevo_status status);

typedef enum tevo_kind {
    TEVO_KIND_AUTO = 0, /* tevo_decode: from the name's extension, else an ASK tag */
    TEVO_KIND_ASK = 1,
    TEVO_KIND_TG2 = 2,
    TEVO_KIND_FLK = 3,  /* archives; tevo_kind_of_name only */
    TEVO_KIND_OTHER = 4 /* any other file or member */
} tevo_kind;

typedef enum tevo_variant {
    TEVO_VARIANT_NONE = 0,
    TEVO_VARIANT_NK = 1,  /* ASK "NK" */
    TEVO_VARIANT_PD1 = 2, /* ASK "-PD1-", and so on */
    TEVO_VARIANT_PD2 = 3,
    TEVO_VARIANT_PD3 = 4,
    TEVO_VARIANT_TG2 = 5
} tevo_variant;

/* "NK", "PD1", "PD2", "PD3", "TG2", as the identity's text form and
   tevo-pack's --to name them; "" for none. */
const char* tevo_variant_name(tevo_variant variant);
/* By the name's extension, case-blind: .ASK, .TG2, .FLK, else TEVO_KIND_OTHER. */
tevo_kind tevo_kind_of_name(const char* name);
/* Whether the bytes begin with an ASK tag ("-PD1-", "-PD2-", "-PD3-", "NK"). */
int tevo_is_ask(const void* bytes, size_t size);

typedef struct tevo_colour {
    unsigned char red, green, blue; /* 0..15 */
} tevo_colour;

#define TEVO_IDENTITY_VERSION 1
/* The key of the PNG text chunk that holds the identity's text form. */
#define TEVO_IDENTITY_KEY "tevo:identity"

/* What a picture is besides its pixels: enough to encode it back as it
   was. The same record as the text form that tevo --png writes into its
   PNGs, field for field. */
typedef struct tevo_identity {
    int version;             /* TEVO_IDENTITY_VERSION */
    tevo_kind kind;          /* TEVO_KIND_ASK or TEVO_KIND_TG2 */
    tevo_variant variant;    /* NK, PD1..PD3 for ASK; TG2 */
    int left, top;           /* its place on the screen, in pixels (left a multiple of 8) */
    tevo_colour palette[16]; /* the 16 palette registers, in register order */
    const char* name;        /* the name it came from, without a directory; NULL when unknown */
} tevo_identity;

/* The text form (one line of ASCII), for tevo_free; NULL with
   TEVO_ERROR_ARGUMENT for an identity it cannot hold (no name, say). */
char* tevo_identity_format(const tevo_identity* identity, tevo_error* error);
/* The identity of a text form, for tevo_identity_free; NULL with
   TEVO_ERROR_IDENTITY and the reason for any other text. */
tevo_identity* tevo_identity_parse(const char* text, tevo_error* error);
void tevo_identity_free(tevo_identity* identity);

typedef struct tevo_screen tevo_screen;

/* A decoded picture. */
typedef struct tevo_picture {
    tevo_identity identity;
    /* The pixels: the picture's part of the 640 x 400 screen. */
    int left, top, width, height;
    unsigned char* pixels; /* width * height colour indices 0..15, rows top first */
    /* With TEVO_DECODE_SCREEN: the whole screen after the picture was drawn,
       640 * 400 indices; NULL otherwise. */
    unsigned char* screen;
    /* The rectangle as the header gives it: it may reach off the screen. */
    int header_left, header_top, header_width, header_height;
} tevo_picture;

/* tevo_decode flags */
#define TEVO_DECODE_SCREEN 1u

/*
 * Decodes a picture file's bytes.
 * kind: TEVO_KIND_ASK, TEVO_KIND_TG2, or TEVO_KIND_AUTO (.TG2 or .ASK by
 * the name; without either, ASK when the bytes have its tag).
 * name: the file's name, for the identity's name (a directory is
 * dropped) and TEVO_KIND_AUTO; may be NULL.
 * screen: the screen to draw on, which keeps what earlier pictures drew
 * (a PD picture's copy codes may read it; its registers take the
 * palette); NULL for a fresh black one. On an error after the header was
 * read the screen shows what was drawn, as tevo's machine would.
 * Returns NULL with error set, or a picture for tevo_picture_free.
 */
tevo_picture* tevo_decode(const void* bytes, size_t size, tevo_kind kind, const char* name, tevo_screen* screen,
                          unsigned flags, tevo_error* error);
void tevo_picture_free(tevo_picture* picture);

/* A 640 x 400 screen and its 16 palette registers, black at first. */
tevo_screen* tevo_screen_new(tevo_error* error);
void tevo_screen_free(tevo_screen* screen);
void tevo_screen_clear(tevo_screen* screen);
/* 640 * 400 colour indices into out. */
void tevo_screen_pixels(const tevo_screen* screen, unsigned char* out);
void tevo_screen_registers(const tevo_screen* screen, tevo_colour out[16]);

/* An archive's member, as tevo reads the directory. */
typedef struct tevo_member {
    const char* name;        /* as tevo shows and extracts it: Shift-JIS, upper-cased, mended */
    const char* stored_name; /* the directory's name bytes, up to 12 */
    long long offset;        /* of its first byte in the archive */
    long long length;        /* with the fill to 16 bytes; may be negative in a damaged archive */
    tevo_kind kind;          /* TEVO_KIND_ASK, TEVO_KIND_TG2 or TEVO_KIND_OTHER, by the name */
    const char* utf8_name;   /* name in UTF-8, a code of no character as U+FFFD */
} tevo_member;

typedef struct tevo_archive tevo_archive;

/* Reads the directory; the bytes are copied, so the caller's may go. */
tevo_archive* tevo_archive_open(const void* bytes, size_t size, tevo_error* error);
void tevo_archive_free(tevo_archive* archive);
size_t tevo_archive_count(const tevo_archive* archive);
/* NULL past the last member. */
const tevo_member* tevo_archive_member(const tevo_archive* archive, size_t index);
/* The member's bytes (valid until tevo_archive_free), their number in *size;
   NULL with TEVO_ERROR_OUTSIDE when they are not all in the archive. */
const unsigned char* tevo_archive_read(const tevo_archive* archive, size_t index, size_t* size, tevo_error* error);
/* tevo_decode of a picture member, its name (as UTF-8) the identity's; a member that is
   no picture gives TEVO_ERROR_NOT_PICTURE. Pass one screen to every member
   in order to draw them as tevo shows the archive. */
tevo_picture* tevo_archive_decode(const tevo_archive* archive, size_t index, tevo_screen* screen, unsigned flags,
                                  tevo_error* error);

/*
 * Encodes width x height colour indices (0..15, rows packed) as the file
 * the identity names: its kind, variant, place and palette (TG2: the
 * fixed palette, at 0,0, 320 x 400; NK: at 0,0 with register 0 black; PD:
 * left and width whole 8-pixel columns). Decoding the result on any screen
 * gives these pixels and palette registers. Returns the file's bytes, their number
 * in *size, for tevo_free; NULL with TEVO_ERROR_ENCODE when they do not fit.
 */
unsigned char* tevo_encode(const tevo_identity* identity, const unsigned char* pixels, int width, int height,
                           size_t* size, tevo_error* error);
void tevo_free(void* bytes);

/*
 * Writes size bytes as the file at path (since 1.1), as tevo writes its
 * own: made unseen in the file's directory and put in place only whole,
 * over a file already there (a link there is replaced, never followed; a
 * replaced file keeps its permission bits, a new one gets 0666 less the
 * umask). On failure nothing new is named and a file that was there is as
 * it was. So encode first, then write: a refusal never costs the old file.
 * TEVO_OK, or TEVO_ERROR_WRITE with the system's reason (TEVO_ERROR_ARGUMENT
 * for a NULL or empty path, TEVO_ERROR_NO_MEMORY).
 */
tevo_status tevo_write_file(const char* path, const void* bytes, size_t size, tevo_error* error);

#ifdef __cplusplus
}
#endif

#endif
