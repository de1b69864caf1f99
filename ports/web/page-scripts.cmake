# The page's own scripts beside index.html, which names them: the build copies
# them, the service worker keeps them, the release packs and compresses them.
set(QC_WEB_PAGE_SCRIPTS install.js host.js screen.js controls.js page.js guest.js online.js anyone.js)
