// The linter's rules for the page's JavaScript and its tests: eslint's
// recommended ones (no-undef among them: every name a module uses is
// imported or declared). Run by scripts/web-test.sh before the builds:
//   web/node_modules/.bin/eslint --config web/eslint.config.js web tests/web
import js from '@eslint/js';
import globals from 'globals';

// Patterns from the project's root, one folder up.
export default [
  // Not the service worker's template (its @FILE@ is filled in by versione.js).
  { ignores: ['**/node_modules/**', 'web/pagina/sw.js'] },
  js.configs.recommended,
  {
    rules: {
      // An unused parameter often names what a caller passes (the WASI calls').
      'no-unused-vars': ['error', { args: 'none', caughtErrors: 'none' }],
    },
  },
  // The page's modules, the Laboratorio's and the workers'.
  {
    files: ['web/pagina/**/*.js', 'web/laboratorio/**/*.js', 'web/lavoro/**/*.js'],
    languageOptions: { ecmaVersion: 2022, sourceType: 'module', globals: { ...globals.browser } },
  },
  {
    files: ['web/lavoro/**/*.js', 'web/laboratorio/compilatore.js', 'web/laboratorio/esecuzione.js'],
    languageOptions: { globals: { ...globals.worker } },
  },
  // The build's tools and the tests, under node.
  {
    files: ['web/strumenti/**/*.js', 'tests/web/**/*.js'],
    languageOptions: { ecmaVersion: 2022, sourceType: 'commonjs', globals: { ...globals.node } },
  },
  {
    files: ['web/strumenti/**/*.mjs', 'web/eslint.config.js'],
    languageOptions: { ecmaVersion: 2022, sourceType: 'module', globals: { ...globals.node } },
  },
  // What the tests run inside the page (page.evaluate) sees the page's globals.
  {
    files: ['tests/web/**/*.js'],
    languageOptions: { globals: { ...globals.browser, velmorast: 'readonly', Terminal: 'readonly' } },
  },
].map((c) => ({ basePath: new URL('..', import.meta.url).pathname, ...c }));
