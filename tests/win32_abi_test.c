/*
 * mvdb.dll as a C caller of the target sees it: the 46 exports are __cdecl
 * (the caller removes the arguments, the callee keeps EBX, ESI, EDI and EBP)
 * and the records cross at the byte offsets of the interface, written and
 * read by the DLL itself. Built by the C compiler for the DLL's processor and
 * linked against its import library; on 32-bit x86 every call goes through a
 * probe that pushes the arguments by hand and measures the stack after the
 * call, so a callee that removed them (stdcall) or clobbered a register the
 * caller keeps is caught, whatever the compiler's own call sequence hides.
 *
 *   mvdb_abi_test <data folder>
 */
#include <windows.h>

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "mvdb.h"

static int failures = 0;

#define CHECK(cond)                                                        \
    do {                                                                   \
        if (!(cond)) {                                                     \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
            failures++;                                                    \
        }                                                                  \
    } while (0)

typedef void (*AnyFunction)(void);
#define FN(name) ((AnyFunction)(name))
#define ARG(value) ((uintptr_t)(value))

#if defined(__i386__)
/* uintptr_t probe_call(AnyFunction fn, const uintptr_t* args, uint32_t count,
 *                      uint32_t* removed, uint32_t* kept)
 * Pushes args[count-1] .. args[0], calls fn, and reports how many bytes of
 * arguments the callee removed from the stack and whether EBX and ESI came
 * back as they went in. EDI holds the stack pointer across the call, EBP the
 * frame: a callee that changed either fails too. */
__asm__(
    ".text\n"
    ".globl _probe_call\n"
    "_probe_call:\n"
    "  pushl %ebp\n"
    "  movl %esp, %ebp\n"
    "  pushl %ebx\n"
    "  pushl %esi\n"
    "  pushl %edi\n"
    "  movl 16(%ebp), %ecx\n"
    "  movl 12(%ebp), %esi\n"
    "1:\n"
    "  testl %ecx, %ecx\n"
    "  jz 2f\n"
    "  decl %ecx\n"
    "  pushl (%esi,%ecx,4)\n"
    "  jmp 1b\n"
    "2:\n"
    "  movl %esp, %edi\n"
    "  movl $0x5EB05EB0, %ebx\n"
    "  movl $0x51DE51DE, %esi\n"
    "  call *8(%ebp)\n"
    "  movl %esp, %ecx\n"
    "  subl %edi, %ecx\n"
    "  movl 20(%ebp), %edx\n"
    "  movl %ecx, (%edx)\n"
    "  xorl %ecx, %ecx\n"
    "  cmpl $0x5EB05EB0, %ebx\n"
    "  jne 3f\n"
    "  cmpl $0x51DE51DE, %esi\n"
    "  jne 3f\n"
    "  incl %ecx\n"
    "3:\n"
    "  movl 24(%ebp), %edx\n"
    "  movl %ecx, (%edx)\n"
    "  leal -12(%ebp), %esp\n"
    "  popl %edi\n"
    "  popl %esi\n"
    "  popl %ebx\n"
    "  popl %ebp\n"
    "  ret\n");
uintptr_t probe_call(AnyFunction fn, const uintptr_t* args, uint32_t count, uint32_t* removed, uint32_t* kept);
#endif

/* Calls an export with `count` word-sized arguments and returns its result
 * register; checks the convention where the processor has two. */
static uintptr_t call_export(const char* name, AnyFunction fn, uint32_t count, ...) {
    uintptr_t args[6] = {0};
    uint32_t i;
    va_list list;
    va_start(list, count);
    for (i = 0; i < count && i < 6; i++) args[i] = va_arg(list, uintptr_t);
    va_end(list);
#if defined(__i386__)
    {
        uint32_t removed = 0, kept = 0;
        const uintptr_t result = probe_call(fn, args, count, &removed, &kept);
        if (removed != 0) {
            fprintf(stderr, "%s removed %u bytes of its arguments: not __cdecl\n", name, (unsigned)removed);
            failures++;
        }
        if (!kept) {
            fprintf(stderr, "%s did not keep EBX and ESI\n", name);
            failures++;
        }
        return result;
    }
#else
    /* One calling convention on 64-bit Windows: call it as declared. */
    (void)name;
    switch (count) {
        case 0: return ((uintptr_t(*)(void))fn)();
        case 1: return ((uintptr_t(*)(uintptr_t))fn)(args[0]);
        case 2: return ((uintptr_t(*)(uintptr_t, uintptr_t))fn)(args[0], args[1]);
        case 3: return ((uintptr_t(*)(uintptr_t, uintptr_t, uintptr_t))fn)(args[0], args[1], args[2]);
        case 4: return ((uintptr_t(*)(uintptr_t, uintptr_t, uintptr_t, uintptr_t))fn)(args[0], args[1], args[2], args[3]);
        case 5:
            return ((uintptr_t(*)(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t))fn)(args[0], args[1], args[2],
                                                                                            args[3], args[4]);
        default:
            return ((uintptr_t(*)(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t))fn)(
                args[0], args[1], args[2], args[3], args[4], args[5]);
    }
#endif
}

#if defined(__i386__)
/* The probe itself tells the two conventions apart. */
static int32_t __cdecl cdecl_sample(int32_t a, int32_t b) { return a - b; }
static int32_t __stdcall stdcall_sample(int32_t a, int32_t b) { return a - b; }

static void probe_tells_conventions_apart(void) {
    const uintptr_t args[2] = {7, 3};
    uint32_t removed = 99, kept = 0;
    CHECK(probe_call((AnyFunction)cdecl_sample, args, 2, &removed, &kept) == 4);
    CHECK(removed == 0 && kept);
    CHECK(probe_call((AnyFunction)stdcall_sample, args, 2, &removed, &kept) == 4);
    CHECK(removed == 8 && kept);
}
#endif

/* The int32_t result, whatever the rest of the register holds. */
#define CALL(name, ...) ((int32_t)call_export(#name, FN(name), __VA_ARGS__))

static int32_t i32_at(const void* record, size_t offset) {
    int32_t value;
    memcpy(&value, (const char*)record + offset, sizeof value);
    return value;
}

static void set_folder(const char* folder) {
    static const char* const files[][2] = {
        {"DBCATEGORY", "MVDBCAT.db"}, {"DBMEDIA", "MVDBMF.db"}, {"DBHOST", "MVDBCLT.db"}, {"DBINFODIR", "Info"}};
    HKEY key;
    size_t i;
    CreateDirectoryA(folder, NULL);
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Tarnwick\\Marovale\\Folder", 0, NULL, 0, KEY_ALL_ACCESS,
                        NULL, &key, NULL) == ERROR_SUCCESS) {
        for (i = 0; i < sizeof files / sizeof files[0]; i++) {
            char path[MAX_PATH];
            snprintf(path, sizeof path, "%s\\%s", folder, files[i][1]);
            DeleteFileA(path);
            RegSetValueExA(key, files[i][0], 0, REG_SZ, (const BYTE*)path, (DWORD)strlen(path) + 1);
        }
        RegCloseKey(key);
    }
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Tarnwick\\Marovale\\HostMan", 0, NULL, 0, KEY_ALL_ACCESS,
                        NULL, &key, NULL) == ERROR_SUCCESS) {
        RegSetValueExA(key, "HostName", 0, REG_SZ, (const BYTE*)"abi-host", 9);
        RegCloseKey(key);
    }
}

static void clear_folder_keys(void) {
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Tarnwick\\Marovale\\Folder");
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Tarnwick\\Marovale\\HostMan");
}

/* Every export given a null handle, or the invalid handle a failed open
 * returns, answers before it reads anything else: the convention is checked
 * on each one with known answers. */
static void null_handle_calls(uintptr_t handle) {
    struct Export {
        const char* name;
        AnyFunction fn;
        uint32_t count;
        int32_t answer;
    };
#define EXPORT(name, count, answer) {#name, FN(name), count, answer}
    const int32_t bad = MVDB_ERR_INVALID;
    const struct Export exports[] = {
        EXPORT(CloseMVDB, 1, 0), EXPORT(InitializeDB, 1, bad), EXPORT(GetDBAccount, 2, bad),
        EXPORT(SetDBAccount, 2, bad), EXPORT(GetCategoryCount, 1, bad), EXPORT(GetCategoryInfo, 3, bad),
        EXPORT(AddCategoryInfo, 2, bad), EXPORT(DelCategoryInfo, 3, bad), EXPORT(ReplaceCategoryInfo, 3, bad),
        EXPORT(CheckChildCategory, 3, bad), EXPORT(GetCheckedCategory, 4, bad),
        EXPORT(GetCategoryAccessFlag, 3, bad), EXPORT(AddClientInfo, 2, bad), EXPORT(DelClientInfo, 2, bad),
        EXPORT(ReplaceClientInfo, 3, bad), EXPORT(GetClientCount, 1, bad), EXPORT(GetClientInfo, 3, bad),
        EXPORT(GetClientInfoByName, 3, bad), EXPORT(LoginClient, 2, bad), EXPORT(CheckChangedDataByName, 3, bad),
        EXPORT(AddUser, 2, bad), EXPORT(DelUser, 2, bad), EXPORT(ModifyUser, 3, bad), EXPORT(LoginUser, 3, 1),
        EXPORT(CheckUser, 2, bad), EXPORT(GetCheckedUser, 4, bad), EXPORT(AddMediaInfo, 2, bad),
        EXPORT(DelMediaInfo, 2, bad), EXPORT(ReplaceMediaInfo, 3, bad), EXPORT(ModifyMediaInfo, 2, bad),
        EXPORT(ClearMediaInfo, 1, bad), EXPORT(GetMediaCount, 1, bad), EXPORT(GetMediaInfo, 3, bad),
        EXPORT(SearchMedia, 3, bad), EXPORT(SearchMediaNext, 4, bad), EXPORT(CheckChangedData, 3, bad),
        EXPORT(CheckCategorizedData, 3, bad), EXPORT(CheckNormalData, 2, bad), EXPORT(GetChangedData, 4, bad),
        EXPORT(SetAddInfo, 6, bad), EXPORT(GetAddInfoType, 5, bad), EXPORT(GetAddInfo, 4, bad),
        EXPORT(DelAddInfo, 3, bad), EXPORT(CheckAddInfo, 2, bad), EXPORT(FindMedia, 4, bad),
    };
#undef EXPORT
    size_t i;
    /* OpenMVDB, the 46th, takes no argument: main() calls it through the probe. */
    CHECK(sizeof exports / sizeof exports[0] == 45);
    for (i = 0; i < sizeof exports / sizeof exports[0]; i++) {
        const struct Export* e = &exports[i];
        const int32_t result = (int32_t)call_export(e->name, e->fn, e->count, handle, ARG(0), ARG(0), ARG(0),
                                                    ARG(0), ARG(0));
        if (strcmp(e->name, "CloseMVDB") != 0 && result != e->answer) {
            fprintf(stderr, "%s(%p, ...) answered %d, not %d\n", e->name, (void*)handle, (int)result,
                    (int)e->answer);
            failures++;
        }
    }
}

/* Each record's fields at their offsets, as the DLL writes and reads them. */
static void records_cross_whole(MVDB_HANDLE db) {
    CategoryInfo category, checked;
    ClientInfo client;
    MediaInfo film, other, read;
    FindCriteria byTitle, byDate;
    DBAccount account;
    int32_t position, index, filmIndex, otherIndex, count, i, found = 0;
    unsigned char* bytes;

    /* DBAccount: the password at 64, its length at 124. */
    memset(&account, 0, sizeof account);
    strcpy(account.userName, "abi-admin");
    strcpy(account.password, "secret");
    CHECK(CALL(SetDBAccount, 2, ARG(db), ARG(&account)) == 0);
    memset(&account, 0, sizeof account);
    CHECK(CALL(GetDBAccount, 2, ARG(db), ARG(&account)) == 0);
    CHECK(strcmp((const char*)&account + 0, "abi-admin") == 0);
    CHECK(strcmp((const char*)&account + 64, "secret") == 0);
    CHECK(i32_at(&account, 124) == 6);

    /* CategoryInfo: size at 0, id at 4, name at 8, parent at 532. */
    memset(&category, 0, sizeof category);
    strcpy(category.categoryName, "abi-films");
    category.parentId = 0;
    position = CALL(AddCategoryInfo, 2, ARG(db), ARG(&category));
    CHECK(position >= 2);
    CHECK(i32_at(&category, 0) == 592);
    CHECK(i32_at(&category, 4) == position);
    count = CALL(CheckChildCategory, 3, ARG(db), ARG(0), ARG(3));
    CHECK(count >= 2);
    for (i = 0; i < count; i++) {
        memset(&checked, 0xEE, sizeof checked);
        if (CALL(GetCheckedCategory, 4, ARG(db), ARG(i), ARG(&checked), ARG(3)) != 0) continue;
        CHECK(i32_at(&checked, 0) == 592);
        CHECK(i32_at(&checked, 532) == 0);
        if (strcmp((const char*)&checked + 8, "abi-films") == 0) found = i32_at(&checked, 4) == position;
    }
    CHECK(found);

    /* ClientInfo: size at 0, name at 12, record index at 88. */
    memset(&client, 0, sizeof client);
    strcpy(client.clientName, "abi-player");
    index = CALL(AddClientInfo, 2, ARG(db), ARG(&client));
    CHECK(index >= 0);
    CHECK(i32_at(&client, 0) == 212);
    CHECK(i32_at(&client, 88) == index);
    memset(&client, 0, sizeof client);
    CHECK(CALL(GetClientInfoByName, 3, ARG(db), ARG("ABI-PLAYER"), ARG(&client)) == 0);
    CHECK(strcmp((const char*)&client + 12, "abi-player") == 0);
    CHECK(i32_at(&client, 88) == index);

    /* MediaInfo: every field the library sets, and caller data kept byte for byte. */
    memset(&film, 0, sizeof film);
    strcpy(film.title, "abi-film one");
    strcpy(film.location, "file://films/one.mpg");
    strcpy(film.keyName, "one");
    film.categoryId = position;
    film.mediaType = 0x100;
    film.fileTimeA.lowDateTime = 0x11223344u;
    film.fileTimeA.highDateTime = 0x01C00000u;
    film.channel = 7;
    film.inputKind = 2;
    for (i = 0; i < 8; i++) film.callerData0[i] = (uint8_t)(0xA0 + i);
    for (i = 0; i < 20; i++) film.callerData1[i] = (uint8_t)(0xC0 + i);
    filmIndex = CALL(AddMediaInfo, 2, ARG(db), ARG(&film));
    CHECK(filmIndex >= 0);
    CHECK(i32_at(&film, 0) == 960);
    CHECK(i32_at(&film, 892) == filmIndex);
    CHECK(strcmp((const char*)&film + 784, "abi-host") == 0);
    CHECK(i32_at(&film, 848) > 0);

    memset(&other, 0, sizeof other);
    strcpy(other.title, "something else");
    strcpy(other.location, "file://films/two.mpg");
    other.categoryId = position;
    other.mediaType = 0x100;
    other.fileTimeB.lowDateTime = 0x55667788u;
    other.fileTimeB.highDateTime = 0x01D00000u;
    otherIndex = CALL(AddMediaInfo, 2, ARG(db), ARG(&other));
    CHECK(otherIndex > filmIndex);

    memset(&read, 0, sizeof read);
    CHECK(CALL(GetMediaInfo, 3, ARG(db), ARG(filmIndex), ARG(&read)) == 0);
    bytes = (unsigned char*)&read;
    CHECK(strcmp((const char*)bytes + 4, "abi-film one") == 0);
    CHECK(strcmp((const char*)bytes + 264, "file://films/one.mpg") == 0);
    CHECK(strcmp((const char*)bytes + 524, "one") == 0);
    CHECK(i32_at(bytes, 856) == position);
    CHECK(i32_at(bytes, 888) == 0x100);
    CHECK(i32_at(bytes, 892) == filmIndex);
    CHECK((uint32_t)i32_at(bytes, 904) == 0x11223344u && (uint32_t)i32_at(bytes, 908) == 0x01C00000u);
    CHECK(i32_at(bytes, 928) == 7);
    CHECK(i32_at(bytes, 936) == 2);
    for (i = 0; i < 8; i++) CHECK(bytes[864 + i] == 0xA0 + i);
    for (i = 0; i < 20; i++) CHECK(bytes[940 + i] == 0xC0 + i);

    CHECK(CALL(SearchMedia, 3, ARG(db), ARG("FILE://films/ONE.mpg"), ARG("one")) == filmIndex);

    /* FindCriteria: the pattern at 28, the dates at 28 and 36, the next node
     * at 288: two nodes, each selecting one of the items. */
    memset(&byTitle, 0, sizeof byTitle);
    memset(&byDate, 0, sizeof byDate);
    byTitle.criteriaSize = MVDB_FIND_CRITERIA_SIZE;
    byTitle.criteriaKind = MVDB_CRITERIA_TEXT;
    byTitle.criteriaTarget = MVDB_TARGET_TITLE;
    byTitle.combineRule = MVDB_COMBINE_SUFFICIENT;
    strcpy(byTitle.pattern, "abi-film");
    byTitle.next = &byDate;
    byDate.criteriaSize = MVDB_FIND_CRITERIA_SIZE;
    byDate.criteriaKind = MVDB_CRITERIA_DATE;
    byDate.criteriaTarget = MVDB_TARGET_FILETIME_B;
    byDate.combineRule = MVDB_COMBINE_SUFFICIENT;
    byDate.timeFrom = other.fileTimeB;
    byDate.timeTo = other.fileTimeB;
    CHECK(CALL(FindMedia, 4, ARG(db), ARG(0), ARG(&byTitle), ARG(9)) == 2);
    memset(&read, 0, sizeof read);
    CHECK(CALL(GetChangedData, 4, ARG(db), ARG(1), ARG(&read), ARG(9)) == 0);
    CHECK(i32_at(&read, 892) == otherIndex);

    CHECK(CALL(GetMediaCount, 1, ARG(db)) > otherIndex);
    CHECK(CALL(DelMediaInfo, 2, ARG(db), ARG(otherIndex)) >= 0);
    CHECK(CALL(GetMediaInfo, 3, ARG(db), ARG(otherIndex), ARG(&read)) == MVDB_ERR_OUT_OF_RANGE);
}

int main(int argc, char** argv) {
    MVDB_HANDLE db;
    uintptr_t handle;
    char folder[MAX_PATH];
    if (argc < 2) {
        fprintf(stderr, "usage: mvdb_abi_test <data folder>\n");
        return 2;
    }
#if defined(__i386__)
    probe_tells_conventions_apart();
#endif
    null_handle_calls(ARG(NULL));
    null_handle_calls(ARG(MVDB_INVALID_HANDLE));
    /* One folder per code page: the suites of both code pages may run at once. */
    snprintf(folder, sizeof folder, "%s-%u", argv[1], (unsigned)GetACP());
    set_folder(folder);
    handle = call_export("OpenMVDB", FN(OpenMVDB), 0);
    db = (MVDB_HANDLE)handle;
    if (db == MVDB_INVALID_HANDLE || db == NULL) {
        fprintf(stderr, "OpenMVDB failed\n");
        clear_folder_keys();
        return 1;
    }
    records_cross_whole(db);
    call_export("CloseMVDB", FN(CloseMVDB), 1, ARG(db));
    clear_folder_keys();
    if (failures) {
        fprintf(stderr, "%d failures\n", failures);
        return 1;
    }
    printf("46 exports called as __cdecl; DBAccount, CategoryInfo, ClientInfo, MediaInfo and FindCriteria cross whole\n");
    return 0;
}
