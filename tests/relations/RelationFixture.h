#pragma once

#include "contacts/RelationPanel.h"
#include "platform/widgets/TreeList.h"
#include "tests/contacts/WorkspaceFixture.h"

#include <QTreeWidgetItem>

// The workspace with one folder of five named contacts (Edit1 names them
// for user 1), a relation kind "Компании" and the relation panel shown on it.
class RelationTest : public WorkspaceTest {
protected:
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        folder = addFolder(QStringLiteral("Клиенты"));
        for (const char* name : {"Альфа", "Бета", "Гамма", "Дельта", "Эпсилон"})
            contacts << addContact(folder, {{QStringLiteral("Edit1"), QString::fromUtf8(name)},
                                            {QStringLiteral("Edit3"), QStringLiteral("т-") + QString::fromUtf8(name)}});
        run(QStringLiteral("insert into FieldNameUniqueContacts (id_user, FieldNameEng) values (1, 'Edit1')"));
        kind = scalar(QStringLiteral("insert into Contacts_Lincs_Tree (name) values ('Компании') returning id")).toInt();
        main->refreshTree();
        choose(folder);
        panel = RelationPanel::instance();
        panel->mmFavourContactsClick();
    }

    QTreeWidgetItem* root() const { return panel->treeLinks->topLevelItem(0); }
    // A node stored under `parent` (a node of the tree) for a contact, as the
    // program stores it, without touching the tree.
    int storeNode(int parentLinkId, int contact)
    {
        return scalar(QStringLiteral("insert into contacts_links (id_parent, id_contactstree, name, id_contacts, intID_Contacts) "
                                     "values (%1, %2, '', %3, 0) returning id").arg(parentLinkId).arg(kind).arg(contact))
            .toInt();
    }
    int linkOf(const QTreeWidgetItem* node) const { return node->text(RelationPanel::colLinkId).toInt(); }
    QStringList childTexts(const QTreeWidgetItem* node) const
    {
        QStringList out;
        for (int i = 0; i < node->childCount(); ++i)
            out << node->child(i)->text(RelationPanel::colName);
        return out;
    }
    QTreeWidgetItem* nodeOfLink(int linkId) const
    {
        return panel->treeLinks->findNode(RelationPanel::colLinkId, QString::number(linkId));
    }

    int folder = 0;
    int kind = 0;
    QList<int> contacts;
    RelationPanel* panel = nullptr;
};
