"""The layer check on small trees: a clean tree passes, each planted edge against the order fails
naming the file and the rule it breaks."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import check_layers  # noqa: E402

# One file a folder, each including what its folder may: the shape of src/.
CLEAN_TREE = {
    "util/paths.hpp": [],
    "log/log.hpp": ["util/paths.hpp"],
    "runtime/task.hpp": ["log/log.hpp"],
    "runtime/channel.hpp": ["runtime/detail/wait_list.hpp"],
    "runtime/detail/wait_list.hpp": ["runtime/task.hpp"],
    "config/config_model.hpp": ["log/log.hpp", "util/paths.hpp"],
    "ble/central.hpp": ["runtime/task.hpp"],
    "ble/protocol/ftms.hpp": ["ble/central.hpp"],
    "ble/devices/trainer.hpp": ["ble/protocol/ftms.hpp"],
    "ble/sim/sim_adapter.hpp": ["ble/protocol/ftms.hpp"],
    "ble/bluez/bluez_manager.hpp": ["ble/central.hpp"],
    "state/app_state.hpp": ["ble/devices/trainer.hpp", "config/config_model.hpp"],
    "bridge/keyboard_output.hpp": ["state/app_state.hpp"],
    "bridge/keyboard_x11.cpp": ["bridge/keyboard_x11.hpp", "bridge/keyboard_output.hpp"],
    "bridge/keyboard_x11.hpp": [],
    "servers/gatt/gatt_tables.hpp": ["state/app_state.hpp"],
    "servers/mdns/responder.hpp": [],
    "servers/dircon/dircon_frame.hpp": ["servers/gatt/gatt_tables.hpp", "servers/mdns/responder.hpp"],
    "commands/dispatch.hpp": ["bridge/keyboard_output.hpp"],
    "webview/scheme_gtk.cpp": ["webview/webview_app_impl_gtk.hpp", "log/log.hpp"],
    "webview/webview_app_impl_gtk.hpp": [],
    "app/run_gtk.cpp": ["commands/dispatch.hpp", "servers/dircon/dircon_frame.hpp", "ble/sim/sim_adapter.hpp",
                        "ble/bluez/bluez_manager.hpp", "bridge/keyboard_x11.hpp", "webview/scheme_gtk.cpp"],
    "app/ble_backend_bluez.cpp": ["ble/bluez/bluez_manager.hpp"],
    "app/run.hpp": [],
    "main.cpp": ["app/run.hpp"],
}


def write_tree(root, tree):
    for relative, includes in tree.items():
        path = os.path.join(root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as out:
            out.write("#pragma once\n#include <string>\n")
            for include in includes:
                # In quotes, unless the case spells it with angle brackets.
                out.write(f"#include {include}\n" if include.startswith("<") else f'#include "{include}"\n')


class LayerCheckTest(unittest.TestCase):
    def check(self, planted=None, exceptions=frozenset()):
        tree = {relative: list(includes) for relative, includes in CLEAN_TREE.items()}
        for relative, include in (planted or {}).items():
            tree.setdefault(relative, []).append(include)
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, tree)
            return check_layers.violations(root, exceptions)

    def test_clean_tree_passes(self):
        self.assertEqual(self.check(), ([], []))

    def test_each_planted_edge_fails_naming_file_and_rule(self):
        cases = [
            ("util/paths.hpp", "config/config_model.hpp", "util may not include config/config_model.hpp"),
            ("config/config_model.hpp", "runtime/task.hpp", "config may not include runtime/task.hpp"),
            ("ble/central.hpp", "config/config_model.hpp", "ble may not include config/config_model.hpp"),
            ("bridge/keyboard_output.hpp", "servers/gatt/gatt_tables.hpp", "bridge may not include servers/"),
            ("commands/dispatch.hpp", "servers/dircon/dircon_frame.hpp", "commands may not include servers/"),
            ("webview/scheme_gtk.cpp", "state/app_state.hpp", "webview may not include state/app_state.hpp"),
            # Written with angle brackets, or relative to the including file.
            ("util/paths.hpp", "<config/config_model.hpp>", "util may not include config/config_model.hpp"),
            ("log/log.hpp", "../runtime/task.hpp", "log may not include runtime/task.hpp"),
            # Sub-folders of one layer.
            ("servers/gatt/gatt_tables.hpp", "servers/dircon/dircon_frame.hpp",
             "servers/gatt may not include servers/dircon"),
            ("servers/mdns/responder.hpp", "<servers/dircon/dircon_frame.hpp>",
             "servers/mdns may not include servers/dircon"),
            ("ble/protocol/ftms.hpp", "ble/devices/trainer.hpp", "ble/protocol may not include ble/devices"),
            ("ble/central.hpp", "ble/protocol/ftms.hpp", "the files of ble/ may not include its sub-folder ble/protocol"),
            # Backends outside app.
            ("ble/devices/trainer.hpp", "ble/sim/sim_adapter.hpp", "ble/devices may not include ble/sim"),
            ("commands/dispatch.hpp", "ble/sim/sim_adapter.hpp", "only app may name a backend (ble/sim/"),
            ("commands/dispatch.hpp", "bridge/keyboard_x11.hpp", "only app may name a backend (bridge/keyboard_x11"),
            ("state/app_state.hpp", "ble/bluez/bluez_manager.hpp", "only app may name a backend (ble/bluez/"),
            ("bridge/keyboard_output.hpp", "bridge/link_bluez.hpp", "only app may name a backend (bridge/link_bluez"),
            ("bridge/keyboard_x11.cpp", "bridge/window_gtk.hpp", "only app may name a backend (bridge/window_gtk"),
            ("extra/tool.cpp", "util/paths.hpp", "extra is not a layer"),
        ]
        for relative, include, rule in cases:
            with self.subTest(file=relative, include=include):
                found, _ = self.check({relative: include})
                self.assertEqual(len(found), 1, found)
                self.assertTrue(found[0].startswith(relative + ": "), found)
                self.assertIn(rule, found[0])

    def test_an_exception_allows_its_one_include_and_fails_once_the_include_is_gone(self):
        edge = ("servers/gatt/gatt_tables.hpp", "servers/dircon/dircon_frame.hpp")
        found, notes = self.check({edge[0]: edge[1]}, exceptions={edge})
        self.assertEqual(found, [])
        self.assertEqual(len(notes), 1)
        self.assertIn("servers/gatt may not include servers/dircon", notes[0])

        found, _ = self.check({edge[0]: edge[1], "servers/gatt/gatt_uuids.hpp": edge[1]}, exceptions={edge})
        self.assertEqual(len(found), 1, found)
        self.assertTrue(found[0].startswith("servers/gatt/gatt_uuids.hpp: "))

        found, _ = self.check(exceptions={edge})
        self.assertEqual(found, [f"{edge[0]}: the exception for {edge[1]} is no longer needed: remove it"])

    def test_platform_sources_must_be_the_platform_backends(self):
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, CLEAN_TREE | {"bridge/keyboard_wayland.cpp": []})
            listed = [os.path.join(root, name) for name in ("webview/scheme_gtk.cpp", "bridge/keyboard_x11.cpp",
                                                              "bridge/keyboard_wayland.cpp")]
            listed.append("/elsewhere/generated/ui_assets.cpp")
            found = check_layers.platform_mismatches(root, listed)
        self.assertEqual(sorted(line.split(":")[0] for line in found),
                         ["app/ble_backend_bluez.cpp", "app/run_gtk.cpp", "bridge/keyboard_wayland.cpp"])

    def test_no_two_layers_or_sub_folders_sit_below_each_other(self):
        tables = [check_layers.LAYERS] + list(check_layers.SUBFOLDERS.values())
        for table in tables:
            for name in table:
                self.assertNotIn(name, check_layers.below(table, name))


if __name__ == "__main__":
    unittest.main()
