// Set by the build from CMake (see vite.config.ts), so the program and its page share one value.

/** The program's version, CMake's project version. */
declare const __QUORLIX_VERSION__: string;
/** Files above this many bytes are paged instead of loaded whole. */
declare const __QUORLIX_WHOLE_LOAD_LIMIT__: number;
