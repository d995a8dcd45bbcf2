// What run.js was given: the builds to serve and where screenshots go.
// Usage of run.js: BUILD_DIR FAILING_NEW_BUILD_DIR [SCREENSHOT_DIR]
'use strict';
const path = require('path');

const root = path.resolve(__dirname, '../..');
module.exports = {
  build: path.resolve(process.argv[2] || path.join(root, 'build-web')),
  failingNewBuild: path.resolve(process.argv[3] || path.join(root, 'build-web-failing-new')),
  // Screenshots go here, never into the folder that is published.
  shots: path.resolve(process.argv[4] || path.join(root, 'build-web-shots')),
};
