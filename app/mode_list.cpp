/*
 * Fills one list widget, whose rows CQuorDlg::dispatch_command reads back on a double click.
 */
#include "app/mode_list.h"

#include "app/pages.h"

void create_mode_list(ui_mgr& ui) {
    _UI_ITEM* modes =
        ui.create_widget(0, "test list", widget_kind::list, 0, 160, tr("Mode"), page_id::modes,
                         command_id::mode_list, 1, 1, 0, 0, 0, 0, "List");
    modes->row_height = 36;
    // A row's value is the page a double click opens.
    ui.add_list_row(modes, page_id::main, 0, "標準模式", "", 0xFF000000, 0);
    // Leads to the main page too, so these first two rows act alike.
    ui.add_list_row(modes, page_id::main, 0, "_@機種設定", "", 0xFF000000, 0);
    ui.add_list_row(modes, page_id::receivers, 0, "2.4G Mouse Paring", "", 0xFF000000, 0);
}
