// Stand-in for GNOME Shell 45+'s build configuration.
export const PACKAGE_VERSION = '49.0';
