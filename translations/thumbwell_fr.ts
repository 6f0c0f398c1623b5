<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr" sourcelanguage="en">
<context>
    <name>TEntryList</name>
    <message>
        <source>Made: replaced by its thumbnail.</source>
        <translation>Terminé&#xa0;: remplacé par sa miniature.</translation>
    </message>
</context>
<context>
    <name>TFailureList</name>
    <message>
        <source>Copy</source>
        <translation>Copier</translation>
    </message>
</context>
<context>
    <name>TForm1</name>
    <message>
        <source>JPEG files (*.jpg *.jpeg *.jpe *.jfif *.JPG *.JPEG *.JPE *.JFIF)</source>
        <translation>Fichiers JPEG (*.jpg *.jpeg *.jpe *.jfif *.JPG *.JPEG *.JPE *.JFIF)</translation>
    </message>
    <message>
        <source>All files (*)</source>
        <translation>Tous les fichiers (*)</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Arrêter</translation>
    </message>
    <message>
        <source>Skip this file</source>
        <translation>Ignorer ce fichier</translation>
    </message>
    <message>
        <source>Skip all failing files</source>
        <translation>Ignorer tous les fichiers en échec</translation>
    </message>
    <message>
        <source>GO</source>
        <translation>Lancer</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Taille</translation>
    </message>
    <message>
        <source>Drop selected files (only JPEG)</source>
        <translation>Déposez ici les fichiers sélectionnés (JPEG uniquement)</translation>
    </message>
    <message>
        <source>Padding</source>
        <translation>Marge</translation>
    </message>
    <message>
        <source>Background</source>
        <translation>Arrière-plan</translation>
    </message>
    <message>
        <source>Border</source>
        <translation>Bordure</translation>
    </message>
    <message>
        <source>Border width</source>
        <translation>Épaisseur</translation>
    </message>
    <message>
        <source> Keep original</source>
        <translation> Garder l’original</translation>
    </message>
    <message>
        <source>Add a folder</source>
        <translation>Ajouter un dossier</translation>
    </message>
    <message>
        <source>Add JPEG files</source>
        <translation>Ajouter des fichiers JPEG</translation>
    </message>
    <message>
        <source>%1 file was skipped and left as it was:</source>
        <translation>%1 fichier a été ignoré et laissé tel quel&#xa0;:</translation>
    </message>
    <message>
        <source>%1 files were skipped and left as they were:</source>
        <translation>%1 fichiers ont été ignorés et laissés tels quels&#xa0;:</translation>
    </message>
    <message>
        <source>Restore original</source>
        <translation>Restaurer l’original</translation>
    </message>
    <message>
        <source>Restore all originals</source>
        <translation>Restaurer tous les originaux</translation>
    </message>
    <message>
        <source>Remove from list</source>
        <translation>Retirer de la liste</translation>
    </message>
    <message>
        <source>Remove made entries</source>
        <translation>Retirer les entrées terminées</translation>
    </message>
    <message>
        <source>%1 original could not be put back:</source>
        <translation>%1 original n’a pas pu être restauré&#xa0;:</translation>
    </message>
    <message>
        <source>%1 originals could not be put back:</source>
        <translation>%1 originaux n’ont pas pu être restaurés&#xa0;:</translation>
    </message>
</context>
<context>
    <name>TPreview</name>
    <message>
        <source>Making the preview…</source>
        <translation>Création de l’aperçu…</translation>
    </message>
    <message>
        <source>%1 × %2 pixels</source>
        <translation>%1 × %2 pixels</translation>
    </message>
    <message>
        <source>, shown at %1 %</source>
        <translation>, affiché à %1&#xa0;%</translation>
    </message>
</context>
<context>
    <name>TRunController</name>
    <message>
        <source>%1 s</source>
        <translation>%L1&#xa0;s</translation>
    </message>
    <message>
        <source>Nothing to run: every entry is made.</source>
        <translation>Rien à faire&#xa0;: toutes les entrées sont terminées.</translation>
    </message>
    <message>
        <source>Stopping…</source>
        <translation>Arrêt en cours…</translation>
    </message>
    <message>
        <source>Stopped after %1</source>
        <translation>Arrêté après %1</translation>
    </message>
    <message>
        <source>Done in %1</source>
        <translation>Terminé en %1</translation>
    </message>
    <message>
        <source>
%1 made
%2 skipped</source>
        <translation>
Terminés&#xa0;: %1
Ignorés&#xa0;: %2</translation>
    </message>
    <message>
        <source>%1 restored</source>
        <translation>Restaurés&#xa0;: %1</translation>
    </message>
    <message>
        <source>
%1 not restored</source>
        <translation>
Non restaurés&#xa0;: %1</translation>
    </message>
</context>
</TS>
