// The page's script runs in a browser, alone: no modules, no globals but the
// browser's.
import js from "@eslint/js";
import globals from "globals";

export default [
    js.configs.recommended,
    {
        files: ["**/*.js"],
        languageOptions: { ecmaVersion: 2022, sourceType: "script", globals: globals.browser },
        rules: {
            "no-implicit-globals": "error",
            "no-unused-expressions": "error",
            "prefer-const": "error",
            eqeqeq: "error",
            strict: ["error", "global"],
        },
    },
];
