# End-to-end tests of the real desktop program under Xvfb.
