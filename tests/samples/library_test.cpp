/*
 * Checks the reader of sample-library archives and of their index files against byte images built
 * in memory. Archive writes such an image to a scratch directory and opens it; the tests then look
 * objects up, walk them, build, save and reload the index, and feed in damaged or mismatched
 * files. Each test that compares an error code sets errno to 0 before the call, so that a code
 * left by an earlier step cannot satisfy the check.
 */
#include "samples/library.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "core/errors.h"
#include "support/sample_files.h"

namespace {

// The order matters to the tests: the walk expects the second text in object 1, the foreign-index
// test renames object 3, and the truncation test cuts the last one.
const std::vector<LibObject> kObjects = {
    {"PIANO.WAV", "", {1, 2, 3, 4}},
    {"Strings.raw", "second text", {9, 8, 7}},
    {"drum.wcs", "x", {}},
    {"bass.raw", "", {5, 5, 5, 5, 5}},
};

struct Archive {
    // Declared ahead of lbr and ind because their initialisers call dir.file; the destructor body
    // closes lib before dir is destroyed.
    ScratchDir dir;
    std::string lbr = dir.file("SAMPLES.LBR");
    std::string ind = dir.file("SAMPLES.IND");
    LIBRERIA_T* lib = nullptr;

    explicit Archive(const Bytes& bytes) {
        bytes_write_file(lbr, bytes);
        lib = lib_open(lbr.c_str());
    }
    ~Archive() {
        if (lib) lib_close(lib);
    }
};

Bytes read_object(LIBRERIA_T* lib, const char* name, long* tam) {
    FILE* f = lib_find(lib, name, tam);
    // A byte that no expected data equals marks a failed look-up, since an empty result is the
    // right answer for drum.wcs.
    if (f == nullptr) return {0xEE};
    Bytes data(static_cast<size_t>(*tam));
    size_t got = std::fread(data.data(), 1, data.size(), f);
    std::fclose(f);
    data.resize(got);
    return data;
}

TEST(Library, FindsObjectsRegardlessOfCaseWithAndWithoutIndex) {
    Archive a(lbr_bytes(kObjects));
    ASSERT_NE(a.lib, nullptr);
    for (bool indexed : {false, true}) {
        if (indexed) {
            ASSERT_EQ(lib_build_index(a.lib), 0);
        }
        struct Case {
            const char* ask;
            Bytes data;
        };
        const Case cases[] = {
            {"piano.wav", {1, 2, 3, 4}},
            {"STRINGS.RAW", {9, 8, 7}},  // data after the second text
            {"Drum.Wcs", {}},
            {"bass.raw", {5, 5, 5, 5, 5}},
        };
        for (const Case& c : cases) {
            long tam = -1;
            EXPECT_EQ(read_object(a.lib, c.ask, &tam), c.data) << c.ask << (indexed ? " indexed" : "");
            EXPECT_EQ(tam, static_cast<long>(c.data.size())) << c.ask;
        }
        long tam = 0;
        errno = 0;
        // A stored name less its last letter, so a comparison that stops at the shorter name would
        // wrongly match.
        EXPECT_EQ(lib_find(a.lib, "piano.wa", &tam), nullptr);
        EXPECT_EQ(error_code_now(), lib_errors().no_existe);
    }
}

TEST(Library, WalksObjectsAndReadsSecondText) {
    Archive a(lbr_bytes(kObjects));
    LibPosic p;
    pos_init(a.lib, &p);
    // pos_init leaves the position ahead of object 0, so two steps reach object 1.
    ASSERT_EQ(pos_next(a.lib, &p), 0);
    ASSERT_EQ(pos_next(a.lib, &p), 0);
    uint8_t cab[LIB_OBJ_HEADER_SIZE];
    char name[LIB_TEXT_SIZE], text[LIB_TEXT_SIZE];
    ASSERT_EQ(read_entry(a.lib, &p, cab, name, text, 1), 0);
    EXPECT_EQ(p.num_obj, 1);
    // The 32-byte archive header plus the whole of object 0: 16 fixed bytes, 9 of name, no second
    // text and 4 of data, 61 in all. The same sum from there puts the next object at 102.
    EXPECT_EQ(p.pos, 32 + 16 + 9 + 4);
    EXPECT_STREQ(name, "Strings.raw");
    EXPECT_STREQ(text, "second text");
    EXPECT_EQ(lib_obj_data_size(cab), 3);
    EXPECT_EQ(p.sig, p.pos + 16 + 11 + 11 + 3);
}

TEST(Library, EmptyArchiveFindsNothing) {
    Archive a(lbr_bytes({}));
    ASSERT_NE(a.lib, nullptr);
    long tam;
    errno = 0;
    EXPECT_EQ(lib_find(a.lib, "piano.wav", &tam), nullptr);
    EXPECT_EQ(error_code_now(), lib_errors().no_existe);
    ASSERT_EQ(lib_build_index(a.lib), 0);
    ASSERT_EQ(lib_save_index(a.lib, a.ind.c_str()), 0);
    EXPECT_EQ(bytes_read_file(a.ind).size(), 64u);
}

TEST(Library, RefusedArchives) {
    struct Case {
        const char* what;
        Bytes bytes;
        int code;
    };
    Bytes bad_tag = lbr_bytes(kObjects);
    bad_tag[5] = 1;
    const Case cases[] = {
        {"version 1", lbr_bytes(kObjects, 1), lib_errors().version},
        {"tag", bad_tag, ERR_FORMATO},
        {"short header", Bytes(bad_tag.begin(), bad_tag.begin() + 20), ERR_FORMATO},
    };
    for (const Case& c : cases) {
        errno = 0;
        // Opening happens in the constructor, so errno has to be cleared before this line.
        Archive a(c.bytes);
        EXPECT_EQ(a.lib, nullptr) << c.what;
        EXPECT_EQ(error_code_now(), c.code) << c.what;
    }
    EXPECT_STREQ(error_text(lib_errors().version), "La versión de la librería no es válida");
    ScratchDir dir;
    errno = 0;
    EXPECT_EQ(lib_open(dir.file("none.lbr").c_str()), nullptr);
    EXPECT_EQ(error_code_now(), KERR_ENOENT);
}

TEST(Library, SavedIndexHasTheFileLayoutAndLoadsBack) {
    const Bytes lbr = lbr_bytes(kObjects);
    Archive a(lbr);
    ASSERT_EQ(lib_build_index(a.lib), 0);
    ASSERT_EQ(lib_save_index(a.lib, a.ind.c_str()), 0);
    EXPECT_EQ(bytes_read_file(a.ind), ind_bytes(lbr));
    EXPECT_EQ(bytes_read_file(a.lbr), lbr) << "the archive is never written";

    // Dropping the built index makes sure that the checks below see the one read from the file.
    lib_free_index(a.lib);
    ASSERT_EQ(lib_load_index(a.lib, a.ind.c_str()), 0);
    ASSERT_NE(a.lib->indice, nullptr);
    EXPECT_EQ(a.lib->indice->usados, kObjects.size());
    EXPECT_STREQ(a.lib->nombre_indice, a.ind.c_str());
    long tam;
    EXPECT_EQ(read_object(a.lib, "BASS.RAW", &tam), (Bytes{5, 5, 5, 5, 5}));
}

TEST(Library, StaleOrForeignIndexIsReported) {
    Archive a(lbr_bytes(kObjects));
    // An index of an earlier build of the archive: only the header's last 20 bytes differ.
    bytes_write_file(a.ind, ind_bytes(lbr_bytes(kObjects, 2, 0x11)));
    errno = 0;
    EXPECT_EQ(lib_load_index(a.lib, a.ind.c_str()), -1);
    EXPECT_EQ(error_code_now(), lib_errors().no_concuerdan);
    EXPECT_NE(a.lib->indice, nullptr) << "a mismatching index is loaded all the same";

    // Same header, other names: the look-up's verification against the archive fails.
    lib_free_index(a.lib);
    std::vector<LibObject> renamed = kObjects;
    // The new name is as long as bass.raw, so the offsets stay the same and the load succeeds;
    // only the name found at that place in the archive differs.
    renamed[3].name = "tuba.raw";
    bytes_write_file(a.ind, ind_bytes(lbr_bytes(renamed)));
    ASSERT_EQ(lib_load_index(a.lib, a.ind.c_str()), 0);
    long tam;
    errno = 0;
    EXPECT_EQ(lib_find(a.lib, "tuba.raw", &tam), nullptr);
    EXPECT_EQ(error_code_now(), lib_errors().no_concuerdan);

    lib_free_index(a.lib);
    Bytes bad_tag = ind_bytes(lbr_bytes(kObjects));
    bad_tag[11] = 'i';  // "í" written in another code page
    bytes_write_file(a.ind, bad_tag);
    errno = 0;
    EXPECT_EQ(lib_load_index(a.lib, a.ind.c_str()), -1);
    EXPECT_EQ(error_code_now(), ERR_FORMATO);
    // Unlike the mismatch above, a malformed index is not kept.
    EXPECT_EQ(a.lib->indice, nullptr);

    Bytes short_index = ind_bytes(lbr_bytes(kObjects));
    short_index.resize(short_index.size() - 3);
    bytes_write_file(a.ind, short_index);
    EXPECT_EQ(lib_load_index(a.lib, a.ind.c_str()), -1);
    EXPECT_EQ(a.lib->indice, nullptr);
}

TEST(Library, TruncatedArchiveFailsToIndex) {
    Bytes lbr = lbr_bytes(kObjects);
    lbr.resize(lbr.size() - 10);  // cuts into the last object's name
    Archive a(lbr);
    // The archive header is whole, so opening succeeds and the damage shows only when the objects
    // are walked.
    ASSERT_NE(a.lib, nullptr);
    errno = 0;
    EXPECT_EQ(lib_build_index(a.lib), -1);
    EXPECT_EQ(error_code_now(), ERR_FORMATO);
    EXPECT_EQ(a.lib->indice, nullptr);
}

TEST(LibraryDeath, MisuseIsFatal) {
    Archive a(lbr_bytes(kObjects));
    EXPECT_EXIT(lib_save_index(a.lib, a.ind.c_str()), ::testing::ExitedWithCode(255), "lib->indice");
    // Set up but never stepped, so its position is still negative and read_entry must refuse it.
    LibPosic p;
    pos_init(a.lib, &p);
    EXPECT_EXIT(read_entry(a.lib, &p, nullptr, nullptr, nullptr, 0), ::testing::ExitedWithCode(255),
                "posic->pos >= 0");
}

}  // namespace
