<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr" sourcelanguage="en">
<context>
    <name>Failure</name>
    <message>
        <source>The file was changed by another program.</source>
        <translation>Le fichier a été modifié par un autre programme.</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1&#xa0;: %2</translation>
    </message>
    <message>
        <source>Failed to save original - exiting to avoid loss! %1</source>
        <translation>Impossible de sauvegarder l’original – arrêt pour éviter toute perte&#xa0;! %1</translation>
    </message>
    <message>
        <source>The name &quot;%1&quot; is taken by another file.</source>
        <translation>Le nom &quot;%1&quot; est déjà pris par un autre fichier.</translation>
    </message>
    <message>
        <source>There is no room left on the disk for the copy.</source>
        <translation>Il ne reste plus d’espace sur le disque pour la copie.</translation>
    </message>
    <message>
        <source>There is no permission to make &quot;%1&quot;.</source>
        <translation>Vous n’avez pas l’autorisation de créer &quot;%1&quot;.</translation>
    </message>
    <message>
        <source>The disk holding the photograph is read-only.</source>
        <translation>Le disque contenant la photo est en lecture seule.</translation>
    </message>
    <message>
        <source>Out of system resources</source>
        <translation>Ressources système insuffisantes</translation>
    </message>
    <message>
        <source>Unknown exception</source>
        <translation>Exception inconnue</translation>
    </message>
    <message>
        <source>Invalid floating point operation</source>
        <translation>Opération en virgule flottante non valide</translation>
    </message>
    <message>
        <source>Floating point division by zero</source>
        <translation>Division par zéro en virgule flottante</translation>
    </message>
    <message>
        <source>Thumbnail check failed</source>
        <translation>Échec de la vérification de la miniature</translation>
    </message>
    <message>
        <source>The quality must be from 1 to 100, not %1</source>
        <translation>La qualité doit être comprise entre 1 et 100, et non %1</translation>
    </message>
    <message>
        <source>Cannot restore &quot;%1&quot;. %2</source>
        <translation>Impossible de restaurer &quot;%1&quot;. %2</translation>
    </message>
    <message>
        <source>&quot;%1&quot; has other names, so it is not a copy Thumbwell kept.</source>
        <translation>&quot;%1&quot; a d’autres noms, ce n’est donc pas une copie gardée par Thumbwell.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; belongs to another user.</source>
        <translation>&quot;%1&quot; appartient à un autre utilisateur.</translation>
    </message>
    <message>
        <source>It is not a thumbnail Thumbwell made with its original kept, or it was changed since.</source>
        <translation>Ce n’est pas une miniature créée par Thumbwell avec son original gardé, ou elle a été modifiée depuis.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not the original Thumbwell kept for it.</source>
        <translation>&quot;%1&quot; n’est pas l’original que Thumbwell a gardé pour ce fichier.</translation>
    </message>
    <message>
        <source>AVIF decode failed: %1</source>
        <translation>Échec du décodage AVIF&#xa0;: %1</translation>
    </message>
    <message>
        <source>AVIF encode failed: %1</source>
        <translation>Échec de l’encodage AVIF&#xa0;: %1</translation>
    </message>
    <message>
        <source>Cannot create file &quot;%1&quot;. %2</source>
        <translation>Impossible de créer le fichier &quot;%1&quot;. %2</translation>
    </message>
    <message>
        <source>Cannot open file &quot;%1&quot;. %2</source>
        <translation>Impossible d’ouvrir le fichier &quot;%1&quot;. %2</translation>
    </message>
    <message>
        <source>Stream write error</source>
        <translation>Erreur d’écriture du flux</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is a symbolic link.</source>
        <translation>&quot;%1&quot; est un lien symbolique.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a regular file.</source>
        <translation>&quot;%1&quot; n’est pas un fichier ordinaire.</translation>
    </message>
    <message>
        <source>The copy is not beside it.</source>
        <translation>La copie ne se trouve pas à côté du fichier.</translation>
    </message>
    <message>
        <source>Cannot create folder &quot;%1&quot;. %2</source>
        <translation>Impossible de créer le dossier &quot;%1&quot;. %2</translation>
    </message>
    <message>
        <source>This is not a JPEG file (JPEG error #%1).</source>
        <translation>Ce n’est pas un fichier JPEG (erreur JPEG n°&#xa0;%1).</translation>
    </message>
    <message>
        <source>The file is empty (JPEG error #%1).</source>
        <translation>Le fichier est vide (erreur JPEG n°&#xa0;%1).</translation>
    </message>
    <message>
        <source>The file ends early: the picture is incomplete (JPEG error #%1).</source>
        <translation>Le fichier se termine trop tôt&#xa0;: l’image est incomplète (erreur JPEG n°&#xa0;%1).</translation>
    </message>
    <message>
        <source>The picture is larger than this program can read (JPEG error #%1).</source>
        <translation>L’image est plus grande que ce que ce programme peut lire (erreur JPEG n°&#xa0;%1).</translation>
    </message>
    <message>
        <source>The picture needs more memory than this program may use (JPEG error #%1).</source>
        <translation>L’image demande plus de mémoire que ce programme ne peut en utiliser (erreur JPEG n°&#xa0;%1).</translation>
    </message>
    <message>
        <source>The picture has more than 8 bits per colour, which this program cannot read (JPEG error #%1).</source>
        <translation>L’image a plus de 8 bits par couleur, ce que ce programme ne sait pas lire (erreur JPEG n°&#xa0;%1).</translation>
    </message>
    <message>
        <source>The picture is stored in a kind of JPEG that this program cannot read (JPEG error #%1).</source>
        <translation>L’image est enregistrée dans une variante de JPEG que ce programme ne sait pas lire (erreur JPEG n°&#xa0;%1).</translation>
    </message>
    <message>
        <source>The picture&apos;s colours are stored in a way this program cannot read (JPEG error #%1).</source>
        <translation>Les couleurs de l’image sont enregistrées d’une façon que ce programme ne sait pas lire (erreur JPEG n°&#xa0;%1).</translation>
    </message>
    <message>
        <source>The file is damaged: a table needed to decode the picture is missing or broken (JPEG error #%1).</source>
        <translation>Le fichier est endommagé&#xa0;: une table nécessaire au décodage de l’image est absente ou abîmée (erreur JPEG n°&#xa0;%1).</translation>
    </message>
    <message>
        <source>The file is damaged: its structure is not that of a JPEG picture (JPEG error #%1).</source>
        <translation>Le fichier est endommagé&#xa0;: sa structure n’est pas celle d’une image JPEG (erreur JPEG n°&#xa0;%1).</translation>
    </message>
    <message>
        <source>The picture is stored in more than %1 scans, more than this program reads.</source>
        <translation>L’image est enregistrée en plus de %1 passes, plus que ce que ce programme lit.</translation>
    </message>
    <message>
        <source>The file is damaged: it claims far more picture than a file of its size can hold.</source>
        <translation>Le fichier est endommagé&#xa0;: il annonce une image bien plus grande que ce qu’un fichier de sa taille peut contenir.</translation>
    </message>
    <message>
        <source>The file ends early: the picture is incomplete.</source>
        <translation>Le fichier se termine trop tôt&#xa0;: l’image est incomplète.</translation>
    </message>
    <message>
        <source>The file is damaged: its picture data is corrupt.</source>
        <translation>Le fichier est endommagé&#xa0;: les données de l’image sont corrompues.</translation>
    </message>
    <message>
        <source>Cancelled</source>
        <translation>Annulé</translation>
    </message>
    <message>
        <source>The picture could not be read (JPEG error #%1).</source>
        <translation>L’image n’a pas pu être lue (erreur JPEG n°&#xa0;%1).</translation>
    </message>
    <message>
        <source>The thumbnail could not be written as a JPEG picture (JPEG error #%1).</source>
        <translation>La miniature n’a pas pu être écrite en image JPEG (erreur JPEG n°&#xa0;%1).</translation>
    </message>
    <message>
        <source>WebP holds no picture larger than 16383 pixels on a side</source>
        <translation>Le WebP n’accepte pas d’image de plus de 16383 pixels de côté</translation>
    </message>
    <message>
        <source>WebP decode failed</source>
        <translation>Échec du décodage WebP</translation>
    </message>
    <message>
        <source>The HEIF library could not be opened: %1</source>
        <translation>La bibliothèque HEIF n’a pas pu être ouverte&#xa0;: %1</translation>
    </message>
    <message>
        <source>The %1 file is damaged: %2</source>
        <translation>Le fichier %1 est endommagé&#xa0;: %2</translation>
    </message>
    <message>
        <source>The %1 thumbnail could not be encoded: %2</source>
        <translation>La miniature %1 n’a pas pu être encodée&#xa0;: %2</translation>
    </message>
    <message>
        <source>The picture is too large (%1 x %2 pixels)</source>
        <translation>L’image est trop grande (%1 x %2 pixels)</translation>
    </message>
    <message>
        <source>Originals are kept only when the photographs are replaced in place, not with another folder or format, several sizes or names of your own</source>
        <translation>Les originaux ne sont gardés que si les photos sont remplacées sur place, pas avec un autre dossier ou format, plusieurs tailles ou des noms à vous</translation>
    </message>
    <message>
        <source>A file name cannot hold a folder: %1</source>
        <translation>Un nom de fichier ne peut pas contenir de dossier&#xa0;: %1</translation>
    </message>
    <message>
        <source>Unknown field in the name %1: use {name}, {ext}, {size}, {width} or {height}</source>
        <translation>Champ inconnu dans le nom %1&#xa0;: utilisez {name}, {ext}, {size}, {width} ou {height}</translation>
    </message>
    <message>
        <source>The name %1 gives no file name</source>
        <translation>Le nom %1 ne donne aucun nom de fichier</translation>
    </message>
    <message>
        <source>With several sizes the name needs {size}, {width} or {height}: %1</source>
        <translation>Avec plusieurs tailles, le nom doit contenir {size}, {width} ou {height}&#xa0;: %1</translation>
    </message>
    <message>
        <source>A preset needs a name</source>
        <translation>Un préréglage doit avoir un nom</translation>
    </message>
    <message>
        <source>A preset&apos;s name cannot hold a line break, &quot;[&quot; or &quot;]&quot;</source>
        <translation>Le nom d’un préréglage ne peut contenir ni saut de ligne, ni «&#xa0;[&#xa0;», ni «&#xa0;]&#xa0;»</translation>
    </message>
    <message>
        <source>A preset&apos;s name can be at most %1 bytes long</source>
        <translation>Le nom d’un préréglage ne peut dépasser %1 octets</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is the name of a built-in preset</source>
        <translation>«&#xa0;%1&#xa0;» est le nom d’un préréglage intégré</translation>
    </message>
    <message>
        <source>&quot;%1&quot; are not sizes Thumbwell reads: write them as 200, 400 or 300x200</source>
        <translation>«&#xa0;%1&#xa0;» ne sont pas des tailles que Thumbwell lit&#xa0;: écrivez-les comme 200, 400 ou 300x200</translation>
    </message>
    <message>
        <source>The size %1 is asked for twice</source>
        <translation>La taille %1 est demandée deux fois</translation>
    </message>
    <message>
        <source>The size %1 is smaller than a thumbnail can be: at least 1 pixel a side</source>
        <translation>La taille %1 est plus petite qu’une miniature ne peut l’être&#xa0;: au moins 1 pixel de côté</translation>
    </message>
    <message>
        <source>The size %1 is larger than a thumbnail can be: at most %2 pixels a side for %3</source>
        <translation>La taille %1 est plus grande qu’une miniature ne peut l’être&#xa0;: au plus %2 pixels de côté en %3</translation>
    </message>
    <message>
        <source>The size %1 is larger than a thumbnail can be: at most %2 pixels in all for %3</source>
        <translation>La taille %1 est plus grande qu’une miniature ne peut l’être&#xa0;: au plus %2 pixels en tout en %3</translation>
    </message>
    <message>
        <source>The size %1 is larger than a thumbnail can be: a picture in memory holds at most %2 pixels</source>
        <translation>La taille %1 est plus grande qu’une miniature ne peut l’être&#xa0;: une image en mémoire contient au plus %2 pixels</translation>
    </message>
    <message>
        <source>A padding of %1 leaves no room for the picture in a size of %2</source>
        <translation>Une marge de %1 ne laisse aucune place à l’image dans une taille de %2</translation>
    </message>
    <message>
        <source>A padding of %1 makes the picture too large in a size of %2: a picture in memory holds at most %3 pixels</source>
        <translation>Une marge de %1 rend l’image trop grande dans une taille de %2&#xa0;: une image en mémoire contient au plus %3 pixels</translation>
    </message>
    <message>
        <source>The file is read-only.</source>
        <translation>Le fichier est en lecture seule.</translation>
    </message>
    <message>
        <source>The file is the original Thumbwell kept for &quot;%1&quot;: it stays as it is.</source>
        <translation>Le fichier est l’original que Thumbwell a gardé pour «&#xa0;%1&#xa0;»&#xa0;: il reste tel quel.</translation>
    </message>
</context>
<context>
    <name>Preset</name>
    <message>
        <source>WebP at 1x and 2x into thumbs</source>
        <translation>WebP en 1x et 2x dans thumbs</translation>
    </message>
    <message>
        <source>Squares cut to the subject, 1x and 2x, into thumbs</source>
        <translation>Carrés recadrés sur le sujet, 1x et 2x, dans thumbs</translation>
    </message>
    <message>
        <source>Three WebP widths for a srcset into web</source>
        <translation>Trois largeurs WebP pour un srcset dans web</translation>
    </message>
</context>
<context>
    <name>TAccessibility</name>
    <message>
        <source>Increase %1</source>
        <translation>Augmenter&#xa0;: %1</translation>
    </message>
    <message>
        <source>Steps the value up by one.</source>
        <translation>Augmente la valeur d’une unité.</translation>
    </message>
    <message>
        <source>Decrease %1</source>
        <translation>Diminuer&#xa0;: %1</translation>
    </message>
    <message>
        <source>Steps the value down by one.</source>
        <translation>Diminue la valeur d’une unité.</translation>
    </message>
    <message>
        <source>Photographs</source>
        <translation>Photos</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Taille</translation>
    </message>
    <message>
        <source>The thumbnail&apos;s edge in pixels.</source>
        <translation>Le côté de la miniature, en pixels.</translation>
    </message>
    <message>
        <source>Padding</source>
        <translation>Marge</translation>
    </message>
    <message>
        <source>The room in pixels between the picture and the thumbnail&apos;s edge.</source>
        <translation>L’espace en pixels entre l’image et le bord de la miniature.</translation>
    </message>
    <message>
        <source>Border width</source>
        <translation>Épaisseur de la bordure</translation>
    </message>
    <message>
        <source>The border&apos;s width in pixels, 0 to 5.</source>
        <translation>L’épaisseur de la bordure en pixels, de 0 à 5.</translation>
    </message>
    <message>
        <source>Background colour as hex</source>
        <translation>Couleur d’arrière-plan en hexadécimal</translation>
    </message>
    <message>
        <source>The background colour as six hexadecimal digits: red, green, blue.</source>
        <translation>La couleur d’arrière-plan en six chiffres hexadécimaux&#xa0;: rouge, vert, bleu.</translation>
    </message>
    <message>
        <source>Background colour</source>
        <translation>Couleur d’arrière-plan</translation>
    </message>
    <message>
        <source>The thumbnail&apos;s background colour. Space or Enter opens the colour dialog.</source>
        <translation>La couleur d’arrière-plan de la miniature. Espace ou Entrée ouvre le sélecteur de couleur.</translation>
    </message>
    <message>
        <source>Border colour as hex</source>
        <translation>Couleur de la bordure en hexadécimal</translation>
    </message>
    <message>
        <source>The border colour as six hexadecimal digits: red, green, blue.</source>
        <translation>La couleur de la bordure en six chiffres hexadécimaux&#xa0;: rouge, vert, bleu.</translation>
    </message>
    <message>
        <source>Border colour</source>
        <translation>Couleur de la bordure</translation>
    </message>
    <message>
        <source>The colour of the thumbnail&apos;s border. Space or Enter opens the colour dialog.</source>
        <translation>La couleur de la bordure de la miniature. Espace ou Entrée ouvre le sélecteur de couleur.</translation>
    </message>
    <message>
        <source>Makes the thumbnail of each listed photograph not yet made, in place or as the Output choices say; during a run, stops it.</source>
        <translation>Crée la miniature de chaque photo de la liste qui n’est pas encore terminée, sur place ou selon les choix de sortie&#xa0;; pendant un traitement, arrête celui-ci.</translation>
    </message>
    <message>
        <source>Keep original</source>
        <translation>Garder l’original</translation>
    </message>
    <message>
        <source>Keeps a copy of each photograph beside it, as name_orig.jpg, before it is replaced.</source>
        <translation>Garde une copie de chaque photo à côté d’elle, sous le nom nom_orig.jpg, avant de la remplacer.</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Progression</translation>
    </message>
    <message>
        <source>How many files of the run are done.</source>
        <translation>Le nombre de fichiers du traitement déjà terminés.</translation>
    </message>
    <message>
        <source>How the last run or restore ended.</source>
        <translation>Le résultat du dernier traitement ou de la dernière restauration.</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>État</translation>
    </message>
    <message>
        <source>Status: %1</source>
        <translation>État&#xa0;: %1</translation>
    </message>
    <message>
        <source>Opens where and how the thumbnails are written: in place or into a folder, the format and its quality, the sizes, the fit, the names and the presets.</source>
        <translation>Ouvre les choix d’écriture des miniatures&#xa0;: sur place ou dans un dossier, le format et sa qualité, les tailles, le cadrage, les noms et les préréglages.</translation>
    </message>
</context>
<context>
    <name>TDesktopNotice</name>
    <message>
        <source>Thumbwell&apos;s run has ended</source>
        <translation>Le traitement de Thumbwell est terminé</translation>
    </message>
    <message>
        <source>Show Thumbwell</source>
        <translation>Afficher Thumbwell</translation>
    </message>
</context>
<context>
    <name>TEntryList</name>
    <message>
        <source>Made: replaced by its thumbnail.</source>
        <translation>Terminé&#xa0;: remplacé par sa miniature.</translation>
    </message>
    <message>
        <source>Made: its thumbnail is %1.</source>
        <translation>Terminé&#xa0;: sa miniature est %1.</translation>
    </message>
    <message>
        <source>Made with other choices: GO makes it again.</source>
        <translation>Terminé avec d’autres choix&#xa0;: GO le refait.</translation>
    </message>
    <message>
        <source>Made: its thumbnails are %1.</source>
        <translation>Terminé&#xa0;: ses miniatures sont %1.</translation>
    </message>
    <message>
        <source>Made earlier: a thumbnail Thumbwell made, passed over.</source>
        <translation>Déjà faite&#xa0;: une miniature faite par Thumbwell, passée.</translation>
    </message>
    <message>
        <source>Made earlier with other choices: GO makes it again from its kept original.</source>
        <translation>Déjà faite avec d’autres choix&#xa0;: GO la refait à partir de l’original gardé.</translation>
    </message>
    <message>
        <source>Made earlier with other choices; its original was not kept, so GO passes over it.</source>
        <translation>Déjà faite avec d’autres choix&#xa0;; son original n’a pas été gardé, GO la passe donc.</translation>
    </message>
    <message>
        <source>Made with %1, the same file under another name.</source>
        <translation>Faite avec %1, le même fichier sous un autre nom.</translation>
    </message>
</context>
<context>
    <name>TFailureList</name>
    <message>
        <source>Copy</source>
        <translation>Copier</translation>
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
        <source>Skip all like this</source>
        <translation>Ignorer tous pour la même raison</translation>
    </message>
    <message>
        <source>Skip all failing files</source>
        <translation>Ignorer tous les fichiers en échec</translation>
    </message>
</context>
<context>
    <name>TForm1</name>
    <message>
        <source>All files (*)</source>
        <translation>Tous les fichiers (*)</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Arrêter</translation>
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
    <message>
        <source>Where and how the thumbnails are written (Ctrl+E)</source>
        <translation>Où et comment les miniatures sont écrites (Ctrl+E)</translation>
    </message>
    <message>
        <source>Output: %1</source>
        <translation>Sortie&#xa0;: %1</translation>
    </message>
    <message>
        <source>Add files…</source>
        <translation>Ajouter des fichiers…</translation>
    </message>
    <message>
        <source>Add folder…</source>
        <translation>Ajouter un dossier…</translation>
    </message>
    <message>
        <source>Paste</source>
        <translation>Coller</translation>
    </message>
    <message>
        <source>Drop photographs: JPEG, HEIC, PNG, WebP, AVIF, TIFF</source>
        <translation>Déposez des photos&#xa0;: JPEG, HEIC, PNG, WebP, AVIF, TIFF</translation>
    </message>
    <message>
        <source>Pictures (*.jpg *.jpeg *.jpe *.jfif *.heic *.heif *.hif *.png *.webp *.avif *.tif *.tiff *.JPG *.JPEG *.JPE *.JFIF *.HEIC *.HEIF *.HIF *.PNG *.WEBP *.AVIF *.TIF *.TIFF)</source>
        <translation>Images (*.jpg *.jpeg *.jpe *.jfif *.heic *.heif *.hif *.png *.webp *.avif *.tif *.tiff *.JPG *.JPEG *.JPE *.JFIF *.HEIC *.HEIF *.HIF *.PNG *.WEBP *.AVIF *.TIF *.TIFF)</translation>
    </message>
    <message>
        <source>Add pictures</source>
        <translation>Ajouter des images</translation>
    </message>
</context>
<context>
    <name>TListHint</name>
    <message>
        <source>The photographs GO turns into thumbnails, in this order. Delete removes the selected entries; the context menu adds, removes and restores.</source>
        <translation>Les photos que Lancer transforme en miniatures, dans cet ordre. Suppr retire les entrées sélectionnées&#xa0;; le menu contextuel ajoute, retire et restaure.</translation>
    </message>
    <message>
        <source>Drop photographs here from a file manager, or add them:
%1: choose files
%2: choose a folder
%3: paste files copied in a file manager</source>
        <translation>Déposez ici des photos depuis un gestionnaire de fichiers, ou ajoutez-les&#xa0;:
%1&#xa0;: choisir des fichiers
%2&#xa0;: choisir un dossier
%3&#xa0;: coller des fichiers copiés dans un gestionnaire de fichiers</translation>
    </message>
    <message>
        <source>How many photographs the list holds.</source>
        <translation>Le nombre de photos que contient la liste.</translation>
    </message>
    <message>
        <source>1 entry</source>
        <translation>1 entrée</translation>
    </message>
    <message>
        <source>%1 entries</source>
        <translation>%1 entrées</translation>
    </message>
    <message>
        <source>No entries</source>
        <translation>Aucune entrée</translation>
    </message>
</context>
<context>
    <name>TOutputDialog</name>
    <message>
        <source>Into folder:</source>
        <translation>Dans le dossier&#xa0;:</translation>
    </message>
    <message>
        <source>Choose…</source>
        <translation>Choisir…</translation>
    </message>
    <message>
        <source>Overwrite existing files</source>
        <translation>Écraser les fichiers existants</translation>
    </message>
    <message>
        <source>Output</source>
        <translation>Sortie</translation>
    </message>
    <message>
        <source>thumbs, or a full path</source>
        <translation>miniatures, ou un chemin complet</translation>
    </message>
    <message>
        <source>A relative folder is taken inside each photograph&apos;s own folder; a full path is one folder for all. It is made when missing.</source>
        <translation>Un dossier relatif est pris dans le dossier de chaque photo&#xa0;; un chemin complet désigne un seul dossier pour toutes. Il est créé s’il n’existe pas.</translation>
    </message>
    <message>
        <source>Replace a file of yours at a thumbnail&apos;s name; otherwise the thumbnail takes the next free numbered name, such as a[1].jpg.</source>
        <translation>Remplacer un de vos fichiers qui porte le nom d’une miniature&#xa0;; sinon, la miniature prend le prochain nom numéroté libre, comme a[1].jpg.</translation>
    </message>
    <message>
        <source>Thumbnails:</source>
        <translation>Miniatures&#xa0;:</translation>
    </message>
    <message>
        <source>Format:</source>
        <translation>Format&#xa0;:</translation>
    </message>
    <message>
        <source>Quality:</source>
        <translation>Qualité&#xa0;:</translation>
    </message>
    <message>
        <source>%1, in place</source>
        <translation>%1, sur place</translation>
    </message>
    <message>
        <source>%1, beside</source>
        <translation>%1, à côté</translation>
    </message>
    <message>
        <source>%1 to %2</source>
        <translation>%1 dans %2</translation>
    </message>
    <message>
        <source>Replace the photographs</source>
        <translation>Remplacer les photos</translation>
    </message>
    <message>
        <source>Beside the photographs</source>
        <translation>À côté des photos</translation>
    </message>
    <message>
        <source>Folder for the thumbnails</source>
        <translation>Dossier des miniatures</translation>
    </message>
    <message>
        <source>Destination folder</source>
        <translation>Dossier de destination</translation>
    </message>
    <message>
        <source>Opens a dialog to pick the folder.</source>
        <translation>Ouvre une boîte de dialogue pour choisir le dossier.</translation>
    </message>
    <message>
        <source>From 1 to 100; higher keeps more detail in larger files.</source>
        <translation>De 1 à 100&#xa0;; plus haut garde plus de détails, dans des fichiers plus gros.</translation>
    </message>
    <message>
        <source>Own format</source>
        <translation>Format d’origine</translation>
    </message>
    <message>
        <source>Own format: each photograph&apos;s thumbnail in the photograph&apos;s own format (a PNG stays a PNG, a HEIC a HEIC). With one format for all, a photograph of another format keeps its file and gets its thumbnail beside it as a new file.</source>
        <translation>Format d’origine&#xa0;: la miniature de chaque photo dans le format de la photo (un PNG reste un PNG, un HEIC un HEIC). Avec un même format pour toutes, une photo d’un autre format garde son fichier et reçoit sa miniature à côté, dans un nouveau fichier.</translation>
    </message>
    <message>
        <source>In place</source>
        <translation>Sur place</translation>
    </message>
    <message>
        <source>Save as preset…</source>
        <translation>Enregistrer comme préréglage…</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Supprimer</translation>
    </message>
    <message>
        <source>Keep the photographs&apos; dates</source>
        <translation>Garder les dates des photos</translation>
    </message>
    <message>
        <source>the Size square</source>
        <translation>le carré de la taille</translation>
    </message>
    <message>
        <source>Empty: one square of the window&apos;s Size. Otherwise every size to make from one decode of each photograph, such as 200, 400 or 300x200 (width x height). Several sizes always make new files.</source>
        <translation>Vide&#xa0;: un carré de la taille choisie dans la fenêtre. Sinon, chaque taille à créer d’un seul décodage de chaque photo, comme 200, 400 ou 300x200 (largeur x hauteur). Plusieurs tailles créent toujours de nouveaux fichiers.</translation>
    </message>
    <message>
        <source>Whole picture, padded</source>
        <translation>Image entière, avec marges</translation>
    </message>
    <message>
        <source>Filled, cut about the centre</source>
        <translation>Remplie, recadrée au centre</translation>
    </message>
    <message>
        <source>Filled, cut to the subject</source>
        <translation>Remplie, recadrée sur le sujet</translation>
    </message>
    <message>
        <source>How the picture fills each size: whole, on the background; or covering it, cut about its centre or where it shows most.</source>
        <translation>Comment l’image remplit chaque taille&#xa0;: entière, sur le fond&#xa0;; ou en la couvrant, recadrée au centre ou là où elle montre le plus.</translation>
    </message>
    <message>
        <source>The names of new files: {name} is the photograph&apos;s name, {ext} the extension, {size}, {width} and {height} the size. Empty for the default names; names of your own always make new files.</source>
        <translation>Les noms des nouveaux fichiers&#xa0;: {name} est le nom de la photo, {ext} l’extension, {size}, {width} et {height} la taille. Vide pour les noms par défaut&#xa0;; des noms à vous créent toujours de nouveaux fichiers.</translation>
    </message>
    <message>
        <source>Each thumbnail gets its photograph&apos;s modification time.</source>
        <translation>Chaque miniature reçoit la date de modification de sa photo.</translation>
    </message>
    <message>
        <source>Sets the sizes, fit, format, quality, folder and names at once: a built-in preset or one of yours.</source>
        <translation>Règle d’un coup les tailles, le cadrage, le format, la qualité, le dossier et les noms&#xa0;: un préréglage intégré ou l’un des vôtres.</translation>
    </message>
    <message>
        <source>Keeps these choices as a preset under a name of yours.</source>
        <translation>Garde ces choix comme préréglage sous un nom de votre choix.</translation>
    </message>
    <message>
        <source>Deletes the chosen preset of yours.</source>
        <translation>Supprime le préréglage choisi, l’un des vôtres.</translation>
    </message>
    <message>
        <source>Preset:</source>
        <translation>Préréglage&#xa0;:</translation>
    </message>
    <message>
        <source>Sizes:</source>
        <translation>Tailles&#xa0;:</translation>
    </message>
    <message>
        <source>Fit:</source>
        <translation>Cadrage&#xa0;:</translation>
    </message>
    <message>
        <source>Names:</source>
        <translation>Noms&#xa0;:</translation>
    </message>
    <message>
        <source>Preset</source>
        <translation>Préréglage</translation>
    </message>
    <message>
        <source>Sizes</source>
        <translation>Tailles</translation>
    </message>
    <message>
        <source>Fit</source>
        <translation>Cadrage</translation>
    </message>
    <message>
        <source>Names of new files</source>
        <translation>Noms des nouveaux fichiers</translation>
    </message>
    <message>
        <source>Why GO refuses these choices</source>
        <translation>Pourquoi GO refuse ces choix</translation>
    </message>
    <message>
        <source>fill</source>
        <translation>rempli</translation>
    </message>
    <message>
        <source>smart</source>
        <translation>sujet</translation>
    </message>
    <message>
        <source>Originals are kept only when the thumbnails replace the photographs. With a folder, another format, several sizes or names of your own the photographs are not touched.</source>
        <translation>Les originaux ne sont gardés que si les miniatures remplacent les photos. Avec un dossier, un autre format, plusieurs tailles ou des noms à vous, les photos ne sont pas modifiées.</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Aucun</translation>
    </message>
    <message>
        <source>Save as preset</source>
        <translation>Enregistrer comme préréglage</translation>
    </message>
    <message>
        <source>Name of the preset:</source>
        <translation>Nom du préréglage&#xa0;:</translation>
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
        <source>%1 restored</source>
        <translation>Restaurés&#xa0;: %1</translation>
    </message>
    <message>
        <source>
%1 not restored</source>
        <translation>
Non restaurés&#xa0;: %1</translation>
    </message>
    <message>
        <source>Files cannot be added while a run is going on.</source>
        <translation>Impossible d’ajouter des fichiers pendant un traitement.</translation>
    </message>
    <message>
        <source>1 file passed over: not a picture Thumbwell reads</source>
        <translation>1 fichier ignoré&#xa0;: pas une image que Thumbwell lit</translation>
    </message>
    <message>
        <source>%1 files passed over: not a picture Thumbwell reads</source>
        <translation>%1 fichiers ignorés&#xa0;: pas des images que Thumbwell lit</translation>
    </message>
    <message>
        <source>Nothing run: the Output choices are refused.</source>
        <translation>Rien n’a été fait&#xa0;: les choix de sortie sont refusés.</translation>
    </message>
    <message>
        <source>%1 made</source>
        <translation>Terminés&#xa0;: %1</translation>
    </message>
    <message>
        <source>%1 made (%2 entries)</source>
        <translation>Terminés&#xa0;: %1 (%2 entrées)</translation>
    </message>
    <message>
        <source>%1 skipped</source>
        <translation>Ignorés&#xa0;: %1</translation>
    </message>
    <message>
        <source>%1 skipped (%2 entries)</source>
        <translation>Ignorés&#xa0;: %1 (%2 entrées)</translation>
    </message>
    <message>
        <source>1 failed</source>
        <translation>En échec&#xa0;: 1</translation>
    </message>
    <message>
        <source>1 entry not reached</source>
        <translation>Non atteinte&#xa0;: 1 entrée</translation>
    </message>
    <message>
        <source>%1 entries not reached</source>
        <translation>Non atteintes&#xa0;: %1 entrées</translation>
    </message>
    <message>
        <source>%1 made earlier</source>
        <translation>%1 déjà faites</translation>
    </message>
    <message>
        <source>%1 made earlier (%2 entries)</source>
        <translation>%1 déjà faites (%2 entrées)</translation>
    </message>
    <message>
        <source>%1 of them again from kept originals</source>
        <translation>dont %1 refaites à partir des originaux gardés</translation>
    </message>
</context>
</TS>
