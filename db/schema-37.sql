-- Vorelin database, schema version 37: every table the program reads and writes, with the
-- keys that carry behaviour, followed by the rows the program expects present.
-- Load into an empty schema. Each statement ends with ";" at the end of a line.
--
-- Character set: utf8mb4 throughout, so that any text a user types (also characters outside
-- the Basic Multilingual Plane) is stored unchanged.
-- Binary documents (XML files, envelopes, archives, templates, mail sources) are LONGBLOB.

SET FOREIGN_KEY_CHECKS = 0;

CREATE TABLE version (
  version INT(11) NOT NULL
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4 COLLATE = utf8mb4_general_ci;

-- ---------------------------------------------------------------- users, companies, settings

CREATE TABLE usuarios (
  usuario_id INT(10) NOT NULL AUTO_INCREMENT,
  usuario_nombre VARCHAR(45) NOT NULL,
  usuario_nombre_completo VARCHAR(100) NULL DEFAULT NULL,
  usuario_digest VARCHAR(64) NOT NULL,
  usuario_activo TINYINT(1) NOT NULL DEFAULT 1,
  usuario_rut INT(11) NULL DEFAULT NULL,
  usuario_rol VARCHAR(45) NULL DEFAULT NULL,
  usuario_email VARCHAR(100) NULL DEFAULT NULL,
  usuario_representante_legal TINYINT(1) NOT NULL DEFAULT 0,
  PRIMARY KEY (usuario_id),
  INDEX idx_usuario_nombre (usuario_nombre)
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4 COLLATE = utf8mb4_general_ci;

CREATE TABLE empresas (
  empresa_rut INT(11) NOT NULL,
  empresa_nombre VARCHAR(100) NOT NULL DEFAULT '',
  empresa_razon_social VARCHAR(100) NOT NULL DEFAULT '',
  empresa_giro VARCHAR(100) NULL DEFAULT NULL,
  empresa_email VARCHAR(100) NULL DEFAULT NULL,
  empresa_fono VARCHAR(45) NULL DEFAULT NULL,
  PRIMARY KEY (empresa_rut)
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4 COLLATE = utf8mb4_general_ci;

CREATE TABLE direcciones (
  direccion_id INT(11) NOT NULL AUTO_INCREMENT,
  empresas_empresa_rut INT(11) NOT NULL,
  direccion_principal TINYINT(1) NOT NULL DEFAULT 0,
  direccion_desc VARCHAR(255) NOT NULL DEFAULT '',
  direccion_comuna VARCHAR(100) NULL DEFAULT NULL,
  direccion_pais VARCHAR(100) NULL DEFAULT NULL,
  direccion_cod_postal VARCHAR(100) NULL DEFAULT NULL,
  direccion_ciudad VARCHAR(100) NULL DEFAULT NULL,
  PRIMARY KEY (direccion_id),
  INDEX idx_direcciones_empresa (empresas_empresa_rut)
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4 COLLATE = utf8mb4_general_ci;

CREATE TABLE empresas_sii (
  empresa_rut INT(10) NOT NULL,
  empresa_nombre VARCHAR(100) NOT NULL,
  empresa_razon_social VARCHAR(100) NOT NULL,
  empresa_giro VARCHAR(100) NOT NULL,
  empresa_email VARCHAR(100) DEFAULT NULL,
  empresa_fono VARCHAR(100) DEFAULT NULL,
  KEY pk_primary (empresa_rut)
) ENGINE = InnoDB DEFAULT CHARSET = utf8mb4;

CREATE TABLE direcciones_sii (
  direccion_id INT(11) NOT NULL AUTO_INCREMENT,
  empresas_empresa_rut INT(10) NOT NULL,
  direccion_principal TINYINT(1) DEFAULT 0,
  direccion_desc VARCHAR(255) NOT NULL,
  direccion_comuna VARCHAR(100) NOT NULL,
  direccion_pais VARCHAR(100) NOT NULL,
  direccion_cod_postal VARCHAR(100) DEFAULT NULL,
  direccion_ciudad VARCHAR(45) NOT NULL,
  PRIMARY KEY (direccion_id),
  KEY idx_rut_direccion (empresas_empresa_rut)
) ENGINE = InnoDB DEFAULT CHARSET = utf8mb4;

CREATE TABLE emisores_dte (
  emisor_rut INT(11) NOT NULL,
  emisor_razon_social VARCHAR(255) NULL DEFAULT NULL,
  emisor_numero_resolucion INT(11) NULL DEFAULT NULL,
  emisor_fecha_resolucion DATE NULL DEFAULT NULL,
  emisor_mail_intercambio VARCHAR(255) NULL DEFAULT NULL,
  emisor_url VARCHAR(255) NULL DEFAULT NULL,
  PRIMARY KEY (emisor_rut)
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4 COLLATE = utf8mb4_general_ci;

CREATE TABLE emp_extranjeras (
  emp_extranjera_id INT(11) NOT NULL AUTO_INCREMENT,
  emp_extranjera_taxid VARCHAR(45) NOT NULL,
  emp_extranjera_nombre VARCHAR(240) NOT NULL,
  emp_extranjera_pais VARCHAR(45) NOT NULL,
  emp_extranjera_descripcion VARCHAR(240) NULL DEFAULT NULL,
  emp_extranjera_direccion VARCHAR(45) NULL DEFAULT NULL,
  emp_extranjera_contacto VARCHAR(80) NULL DEFAULT NULL,
  emp_extranjera_contacto_email VARCHAR(80) NULL DEFAULT NULL,
  PRIMARY KEY (emp_extranjera_id)
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4;

CREATE TABLE parametros (
  parametro_id INT(11) NOT NULL AUTO_INCREMENT,
  parametro_nombre VARCHAR(100) NOT NULL,
  parametro_desde DATETIME NULL DEFAULT NULL,
  parametro_valor VARCHAR(1000) NULL DEFAULT NULL,
  parametro_hasta DATETIME NULL DEFAULT NULL,
  PRIMARY KEY (parametro_id)
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4 COLLATE = utf8mb4_general_ci;

CREATE TABLE casillas (
  casilla_email VARCHAR(255) NOT NULL,
  casilla_nombre VARCHAR(255) NULL DEFAULT NULL,
  casilla_username VARCHAR(255) NULL DEFAULT NULL,
  casilla_password BLOB NULL DEFAULT NULL,
  casilla_pop3_host VARCHAR(255) NULL DEFAULT NULL,
  casilla_pop3_port INT(11) NULL DEFAULT NULL,
  casilla_pop3_require_ssl TINYINT(1) NOT NULL DEFAULT 1,
  casilla_smtp_host VARCHAR(255) NULL DEFAULT NULL,
  casilla_smtp_port INT(11) NULL DEFAULT NULL,
  casilla_smtp_require_ssl TINYINT(1) NOT NULL DEFAULT 1,
  PRIMARY KEY (casilla_email)
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4 COLLATE = utf8mb4_general_ci;

CREATE TABLE reportes (
  reporte_nombre VARCHAR(100) NOT NULL,
  reporte_descripcion VARCHAR(255) NULL DEFAULT NULL,
  reporte_data LONGBLOB NULL DEFAULT NULL,
  PRIMARY KEY (reporte_nombre)
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4 COLLATE = utf8mb4_general_ci;

CREATE TABLE read_email (
  read_email_id VARCHAR(700) NOT NULL,
  read_email_date DATETIME NULL DEFAULT NULL,
  read_email_sender VARCHAR(500) NULL DEFAULT NULL,
  read_email_subject VARCHAR(1000) NULL DEFAULT NULL,
  read_email_src LONGBLOB NULL DEFAULT NULL,
  PRIMARY KEY (read_email_id)
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4 COLLATE = utf8mb4_general_ci;

CREATE TABLE campos_personalizados (
  campo_id INT(11) NOT NULL AUTO_INCREMENT,
  campo_nombre VARCHAR(45) NOT NULL,
  campo_descripcion VARCHAR(255) NULL DEFAULT NULL,
  usuarios_usuario_id INT(10) NOT NULL,
  PRIMARY KEY (campo_id, usuarios_usuario_id),
  INDEX fk_campos_personalizados_usuarios1_idx (usuarios_usuario_id),
  CONSTRAINT fk_campos_personalizados_usuarios1 FOREIGN KEY (usuarios_usuario_id)
    REFERENCES usuarios (usuario_id) ON DELETE NO ACTION ON UPDATE NO ACTION
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4;

CREATE TABLE ciudades (
  ciudad_id INT(11) NOT NULL AUTO_INCREMENT,
  ciudad_descripcion VARCHAR(100) NOT NULL,
  PRIMARY KEY (ciudad_id)
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4 COLLATE = utf8mb4_general_ci;

CREATE TABLE comunas (
  comuna_id INT(11) NOT NULL AUTO_INCREMENT,
  comuna_descripcion VARCHAR(100) NOT NULL,
  PRIMARY KEY (comuna_id)
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4 COLLATE = utf8mb4_general_ci;

-- ---------------------------------------------------------------- products, taxes, stock

CREATE TABLE productos (
  producto_id INT(11) NOT NULL AUTO_INCREMENT,
  producto_codigo VARCHAR(35) NOT NULL,
  producto_descripcion VARCHAR(1000) NULL DEFAULT NULL,
  producto_unidad VARCHAR(45) NULL DEFAULT NULL,
  producto_factor_venta DECIMAL(19,4) NULL DEFAULT NULL,
  usuarios_usuario_id INT(10) NULL DEFAULT NULL,
  PRIMARY KEY (producto_id),
  INDEX idx_producto_codigo (producto_codigo),
  INDEX fk_productos_usuarios1_idx (usuarios_usuario_id),
  CONSTRAINT fk_productos_usuarios1 FOREIGN KEY (usuarios_usuario_id)
    REFERENCES usuarios (usuario_id) ON DELETE NO ACTION ON UPDATE NO ACTION
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4 COLLATE = utf8mb4_general_ci;

CREATE TABLE producto_precio (
  precio_id INT(11) NOT NULL AUTO_INCREMENT,
  productos_producto_id INT(11) NOT NULL,
  precio_fecha DATETIME NOT NULL,
  precio_neto DECIMAL(20,5) NOT NULL DEFAULT 0,
  usuarios_usuario_id INT(10) NULL DEFAULT NULL,
  PRIMARY KEY (precio_id),
  INDEX fk_producto_precio_productos1_idx (productos_producto_id),
  INDEX fk_producto_precio_usuarios1_idx (usuarios_usuario_id),
  INDEX idx_fecha (productos_producto_id ASC, precio_fecha DESC),
  CONSTRAINT fk_producto_precio_productos1 FOREIGN KEY (productos_producto_id)
    REFERENCES productos (producto_id) ON DELETE NO ACTION ON UPDATE NO ACTION,
  CONSTRAINT fk_producto_precio_usuarios1 FOREIGN KEY (usuarios_usuario_id)
    REFERENCES usuarios (usuario_id) ON DELETE NO ACTION ON UPDATE NO ACTION
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4;

CREATE TABLE impuestos_variables (
  id INT(11) NOT NULL AUTO_INCREMENT,
  codigo INT(11) NOT NULL,
  nombre VARCHAR(255) NULL DEFAULT NULL,
  PRIMARY KEY (id)
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4;

CREATE TABLE impuestos_productos (
  productos_producto_id INT(11) NOT NULL,
  impuestos_variables_id INT(11) NOT NULL,
  fcurrency DECIMAL(19,4) NULL DEFAULT NULL,
  tasafija DECIMAL(8,5) NULL DEFAULT 0,
  tasavariable DECIMAL(8,5) NULL DEFAULT 0,
  fdate DATETIME NULL DEFAULT NULL,
  monto DECIMAL(19,4) NULL DEFAULT NULL,
  PRIMARY KEY (productos_producto_id, impuestos_variables_id),
  INDEX fk_impuestos_productos_productos1_idx (productos_producto_id),
  INDEX fk_impuestos_productos_impuestos_variables1_idx (impuestos_variables_id),
  CONSTRAINT fk_impuestos_productos_productos1 FOREIGN KEY (productos_producto_id)
    REFERENCES productos (producto_id) ON DELETE NO ACTION ON UPDATE NO ACTION,
  CONSTRAINT fk_impuestos_productos_impuestos_variables1 FOREIGN KEY (impuestos_variables_id)
    REFERENCES impuestos_variables (id) ON DELETE NO ACTION ON UPDATE NO ACTION
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4;

CREATE TABLE impuestos (
  impuesto_fecha DATE NOT NULL,
  impuestos_variables_id INT(11) NOT NULL,
  impuesto_tasa DECIMAL(8,5) NOT NULL,
  impuesto_tasa_var DECIMAL(8,5) NULL DEFAULT NULL,
  impuesto_monto DECIMAL(19,4) NULL DEFAULT NULL,
  PRIMARY KEY (impuesto_fecha, impuestos_variables_id),
  INDEX fk_impuestos_impuestos_variables1_idx (impuestos_variables_id),
  CONSTRAINT fk_impuestos_impuestos_variables1 FOREIGN KEY (impuestos_variables_id)
    REFERENCES impuestos_variables (id) ON DELETE NO ACTION ON UPDATE NO ACTION
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4;

CREATE TABLE lote (
  lote_id INT(10) UNSIGNED NOT NULL AUTO_INCREMENT,
  unidad VARCHAR(45) NULL DEFAULT NULL,
  maximo DECIMAL(10,0) NULL DEFAULT NULL,
  minimo DECIMAL(10,0) NULL DEFAULT NULL,
  PRIMARY KEY (lote_id)
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4;

CREATE TABLE vale_inventario (
  vale_inventario_id INT(10) UNSIGNED NOT NULL AUTO_INCREMENT,
  factura_id INT(11) NULL DEFAULT NULL,
  origen INT(11) NULL DEFAULT NULL,
  destino INT(11) NULL DEFAULT NULL,
  usuario_id INT(10) NOT NULL,
  PRIMARY KEY (vale_inventario_id),
  INDEX fk_vale_inventario_facturas1_idx (factura_id),
  INDEX fk_vale_inventario_usuarios1_idx (usuario_id),
  CONSTRAINT fk_vale_inventario_facturas1 FOREIGN KEY (factura_id)
    REFERENCES facturas (factura_id) ON DELETE NO ACTION ON UPDATE NO ACTION,
  CONSTRAINT fk_vale_inventario_usuarios1 FOREIGN KEY (usuario_id)
    REFERENCES usuarios (usuario_id) ON DELETE NO ACTION ON UPDATE NO ACTION
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4;

CREATE TABLE stocks (
  stock_id INT(11) NOT NULL AUTO_INCREMENT,
  stock_ingreso TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,
  stock_operacion CHAR(1) NOT NULL,
  stock_comentarios VARCHAR(255) NULL DEFAULT NULL,
  stock_cantidad DECIMAL(19,4) NOT NULL DEFAULT 0,
  stock_precio DECIMAL(19,4) NULL DEFAULT NULL,
  stock_porcentaje_iva DECIMAL(10,5) NULL DEFAULT NULL,
  productos_producto_id INT(11) NOT NULL,
  usuarios_usuario_id INT(10) NULL DEFAULT NULL,
  lote_id INT(10) UNSIGNED NOT NULL,
  vale_inventario_id INT(10) UNSIGNED NOT NULL,
  PRIMARY KEY (stock_id),
  INDEX idx_stocks_producto (productos_producto_id),
  INDEX fk_stocks_lote1_idx (lote_id),
  INDEX fk_stocks_vale_inventario1_idx (vale_inventario_id),
  CONSTRAINT fk_stocks_lote1 FOREIGN KEY (lote_id)
    REFERENCES lote (lote_id) ON DELETE NO ACTION ON UPDATE NO ACTION,
  CONSTRAINT fk_stocks_vale_inventario1 FOREIGN KEY (vale_inventario_id)
    REFERENCES vale_inventario (vale_inventario_id) ON DELETE NO ACTION ON UPDATE NO ACTION
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4 COLLATE = utf8mb4_general_ci;

-- ---------------------------------------------------------------- documents

CREATE TABLE factura_tipo_lookup (
  id INT(11) NOT NULL,
  tipo VARCHAR(100) NOT NULL,
  tipo_sii INT(11) NULL DEFAULT NULL,
  abbr VARCHAR(10) NULL DEFAULT NULL,
  PRIMARY KEY (id)
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4 COLLATE = utf8mb4_general_ci;

CREATE TABLE libros (
  folio INT(11) NOT NULL AUTO_INCREMENT,
  fecha DATETIME NOT NULL,
  tipo_operacion VARCHAR(10) NOT NULL,
  tipo_libro VARCHAR(9) NOT NULL DEFAULT 'MENSUAL',
  tipo_envio VARCHAR(10) NULL DEFAULT NULL,
  folio_notificacion VARCHAR(45) NULL DEFAULT NULL,
  zip_xml LONGBLOB NOT NULL,
  codigo_autorizacion VARCHAR(45) NULL DEFAULT NULL,
  PRIMARY KEY (folio),
  UNIQUE INDEX UK_LIBROS (fecha, tipo_operacion, tipo_libro, tipo_envio, codigo_autorizacion)
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4 COLLATE = utf8mb4_general_ci;

CREATE TABLE sii_envios (
  envio_id INT(11) NOT NULL AUTO_INCREMENT,
  envio_str_id VARCHAR(250) NOT NULL,
  envio_timestamp DATETIME NOT NULL,
  envio_rut_emisor INT(11) NOT NULL,
  envio_rut_receptor INT(11) NOT NULL,
  envio_xml LONGBLOB,
  PRIMARY KEY (envio_id)
) ENGINE = InnoDB AUTO_INCREMENT = 1186 DEFAULT CHARSET = utf8mb4;

CREATE TABLE sii_dte (
  dte_id INT(11) NOT NULL AUTO_INCREMENT,
  dte_tipo INT(11) NULL DEFAULT NULL,
  dte_folio BIGINT NULL DEFAULT NULL,
  dte_rut_emisor INT(11) NULL DEFAULT NULL,
  dte_rut_receptor INT(11) NULL DEFAULT NULL,
  dte_xml LONGBLOB NULL DEFAULT NULL,
  sii_envios_envio_id INT(11) NULL DEFAULT NULL,
  dte_dtexml LONGBLOB NULL DEFAULT NULL,
  PRIMARY KEY (dte_id),
  INDEX idx_sii_dte_documento (dte_tipo, dte_folio, dte_rut_emisor),
  INDEX fk_sii_dte_sii_envios1_idx (sii_envios_envio_id),
  CONSTRAINT fk_sii_dte_sii_envios1 FOREIGN KEY (sii_envios_envio_id)
    REFERENCES sii_envios (envio_id) ON DELETE NO ACTION ON UPDATE NO ACTION
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4 COLLATE = utf8mb4_general_ci;

CREATE TABLE facturas (
  factura_id INT(11) NOT NULL AUTO_INCREMENT,
  usuarios_usuario_id INT(10) NULL DEFAULT NULL,
  factura_rut_emisor INT(11) NOT NULL,
  empresas_empresa_rut INT(11) NULL DEFAULT NULL,
  factura_tipo_lookup_id INT(11) NOT NULL,
  factura_folio BIGINT NULL DEFAULT NULL,
  factura_fecha DATE NULL DEFAULT NULL,
  factura_fecha_vencimiento DATETIME NULL DEFAULT NULL,
  factura_neto DECIMAL(19,4) NULL DEFAULT NULL,
  factura_iva DECIMAL(19,4) NULL DEFAULT NULL,
  factura_iva_no_recuperable DECIMAL(19,4) NULL DEFAULT NULL,
  factura_total DECIMAL(19,4) NULL DEFAULT NULL,
  factura_porcentaje_iva DECIMAL(10,5) NULL DEFAULT NULL,
  factura_total_exento DECIMAL(19,4) NULL DEFAULT NULL,
  factura_direccion VARCHAR(255) NULL DEFAULT NULL,
  factura_comuna VARCHAR(100) NULL DEFAULT NULL,
  factura_ciudad VARCHAR(100) NULL DEFAULT NULL,
  factura_pais VARCHAR(100) NULL DEFAULT NULL,
  factura_fono VARCHAR(45) NULL DEFAULT NULL,
  factura_nombre_empresa VARCHAR(100) NULL DEFAULT NULL,
  factura_razon_social VARCHAR(100) NULL DEFAULT NULL,
  factura_giro VARCHAR(100) NULL DEFAULT NULL,
  factura_email VARCHAR(100) NULL DEFAULT NULL,
  factura_nula INT(11) NOT NULL DEFAULT 0,
  usuarios_usuario_id_anulacion INT(10) NULL DEFAULT NULL,
  factura_forma_de_pago VARCHAR(100) NULL DEFAULT NULL,
  sii_dte_dte_id INT(11) NULL DEFAULT NULL,
  factura_rut_mandante INT(11) NULL DEFAULT NULL,
  factura_comision_neto DECIMAL(19,4) NOT NULL DEFAULT 0,
  factura_comision_exento DECIMAL(19,4) NOT NULL DEFAULT 0,
  factura_comision_iva DECIMAL(19,4) NOT NULL DEFAULT 0,
  factura_rut_vendedor INT(11) NULL DEFAULT NULL,
  factura_email_vendedor VARCHAR(100) NULL DEFAULT 'null',
  factura_nombre_vendedor VARCHAR(100) NULL DEFAULT NULL,
  factura_comentarios TEXT NULL DEFAULT NULL,
  factura_motivo_nota_credito SMALLINT NULL DEFAULT NULL,
  factura_porcentaje_retencion_iva DECIMAL(10,5) NULL DEFAULT NULL,
  factura_iva_retenido DECIMAL(19,4) NULL DEFAULT NULL,
  factura_iva_uso_comun DECIMAL(19,4) NULL DEFAULT NULL,
  factura_usa_iva_uso_comun TINYINT(1) NOT NULL DEFAULT 0,
  factura_credito_iva_uso_comun DECIMAL(19,4) NULL DEFAULT NULL,
  factura_factor_proporcionalidad DECIMAL(10,5) NULL DEFAULT NULL,
  factura_cod_iva_no_recuperable INT(11) NULL DEFAULT NULL,
  factura_fecha_ingreso DATE NULL DEFAULT NULL,
  factura_consignante VARCHAR(80) NULL DEFAULT NULL,
  factura_pais_origen VARCHAR(40) NULL DEFAULT NULL,
  libros_folio_old INT(11) NULL DEFAULT NULL,
  libros_folio_compras INT(11) NULL DEFAULT NULL,
  libros_folio_ventas INT(11) NULL DEFAULT NULL,
  factura_indicador_servicio INT(11) NULL DEFAULT 0,
  emp_extranjeras_emp_extranjera_id INT(11) NULL DEFAULT NULL,
  factura_nota_ref_tipo_doc_sii INT(11) NULL DEFAULT NULL,
  factura_nota_ref_folio_doc BIGINT NULL DEFAULT NULL,
  factura_motivo_guia INT(11) NULL DEFAULT NULL,
  factura_tipo_despacho INT(11) NULL DEFAULT NULL,
  factura_descuentos_afectos DECIMAL(19,4) NULL DEFAULT NULL,
  factura_descuentos_exentos DECIMAL(19,4) NULL DEFAULT NULL,
  factura_montos_brutos TINYINT(1) NOT NULL DEFAULT '0' COMMENT 'Indica si ítems en detalle ya incluyen IVA',
  factura_monto_no_facturable DECIMAL(19, 4) NOT NULL DEFAULT 0,
  factura_codigo_interno_receptor VARCHAR(20) NULL DEFAULT NULL,
  factura_nombre_contacto VARCHAR(80) NULL DEFAULT NULL,
  factura_tipo_doc_ref_guia INT(11) NULL DEFAULT NULL,
  factura_doc_ref_guia VARCHAR(20) NULL DEFAULT NULL,
  factura_fecha_doc_ref_guia DATE NULL DEFAULT NULL,
  PRIMARY KEY (factura_id),
  -- One issued document per kind, issuer and folio; drafts (folio NULL) never collide.
  UNIQUE INDEX uk_facturas_tipo_emisor_folio (factura_tipo_lookup_id, factura_rut_emisor, factura_folio),
  INDEX idx_factura_rut_emisor USING BTREE (factura_rut_emisor),
  INDEX idx_facturas_receptor (empresas_empresa_rut),
  INDEX idx_facturas_fecha (factura_fecha),
  -- The payment forms in use are read from this index, not from the rows.
  INDEX idx_facturas_forma_de_pago (factura_forma_de_pago),
  INDEX fk_facturas_sii_dte1_idx (sii_dte_dte_id),
  INDEX fk_libro_compras_idx (libros_folio_compras),
  INDEX fk_libro_ventas_idx (libros_folio_ventas),
  INDEX fk_facturas_emp_extranjeras1_idx (emp_extranjeras_emp_extranjera_id),
  CONSTRAINT fk_facturas_sii_dte1 FOREIGN KEY (sii_dte_dte_id)
    REFERENCES sii_dte (dte_id) ON DELETE RESTRICT ON UPDATE RESTRICT,
  CONSTRAINT fk_libro_compras FOREIGN KEY (libros_folio_compras)
    REFERENCES libros (folio) ON DELETE NO ACTION ON UPDATE NO ACTION,
  CONSTRAINT fk_libro_ventas FOREIGN KEY (libros_folio_ventas)
    REFERENCES libros (folio) ON DELETE NO ACTION ON UPDATE NO ACTION,
  CONSTRAINT fk_facturas_emp_extranjeras1 FOREIGN KEY (emp_extranjeras_emp_extranjera_id)
    REFERENCES emp_extranjeras (emp_extranjera_id) ON DELETE NO ACTION ON UPDATE NO ACTION
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4 COLLATE = utf8mb4_general_ci;

CREATE TABLE detalle (
  facturas_factura_id INT(11) NOT NULL,
  detalle_producto_id INT(11) NULL DEFAULT NULL COMMENT 'referencia a producto',
  productos_producto_codigo VARCHAR(35) NULL DEFAULT NULL,
  detalle_posicion INT(11) NOT NULL,
  detalle_descripcion VARCHAR(1000) NULL DEFAULT NULL,
  detalle_precio DECIMAL(19,4) NULL DEFAULT NULL,
  detalle_cantidad DECIMAL(19,4) NULL DEFAULT NULL,
  detalle_total BIGINT NULL DEFAULT NULL,
  detalle_descuento DECIMAL(19,4) NULL DEFAULT NULL,
  detalle_porcentaje_descuento DECIMAL(10,5) NULL DEFAULT NULL,
  detalle_exento SMALLINT NOT NULL DEFAULT 0,
  detalle_codigo_reemplazo VARCHAR(35) NULL DEFAULT NULL,
  detalle_tipo_codigo_reemplazo VARCHAR(10) NULL DEFAULT NULL,
  detalle_descripcion_larga VARCHAR(1000) NULL DEFAULT NULL,
  detalle_tipo_ingreso INT(11) NOT NULL DEFAULT 0 COMMENT 'Tipo de diálogo usado por la aplicación para editar el detalle',
  detalle_tipo_doc_liq INT(11) NULL DEFAULT NULL,
  detalle_glosa_unidad VARCHAR(45) NULL DEFAULT NULL,
  PRIMARY KEY (facturas_factura_id, detalle_posicion)
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4 COLLATE = utf8mb4_general_ci;

CREATE TABLE detalle_cpcs (
  codigo INT NOT NULL,
  codigo_retencion_total INT NOT NULL,
  producto VARCHAR(45) NOT NULL,
  unmd1 VARCHAR(10) NULL,
  unmd2 VARCHAR(10) NULL,
  tasa INT NOT NULL DEFAULT 19,
  detalle_facturas_factura_id INT(11) NOT NULL,
  detalle_detalle_posicion INT(11) NOT NULL,
  PRIMARY KEY (codigo, detalle_facturas_factura_id, detalle_detalle_posicion),
  INDEX fk_detalle_cpcs_detalle1_idx (detalle_facturas_factura_id, detalle_detalle_posicion),
  CONSTRAINT fk_detalle_cpcs_detalle1 FOREIGN KEY (detalle_facturas_factura_id, detalle_detalle_posicion)
    REFERENCES detalle (facturas_factura_id, detalle_posicion) ON DELETE NO ACTION ON UPDATE NO ACTION
) ENGINE = InnoDB;

CREATE TABLE impuestos_adicionales (
  codigo INT(11) NOT NULL,
  fcurrency DECIMAL(19,4) NULL DEFAULT NULL,
  tasafija DECIMAL(5,2) NULL DEFAULT 0,
  tasavariable DECIMAL(5,2) NULL DEFAULT 0,
  fdate DATETIME NULL DEFAULT NULL,
  monto DECIMAL(19,4) NULL DEFAULT NULL,
  detalle_facturas_factura_id INT(11) NOT NULL,
  detalle_detalle_posicion INT(11) NOT NULL,
  INDEX fk_impuestos_adicionales_detalle1_idx (detalle_facturas_factura_id, detalle_detalle_posicion),
  CONSTRAINT fk_impuestos_adicionales_detalle1 FOREIGN KEY (detalle_facturas_factura_id, detalle_detalle_posicion)
    REFERENCES detalle (facturas_factura_id, detalle_posicion) ON DELETE NO ACTION ON UPDATE NO ACTION
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4;

CREATE TABLE doc_ref (
  referencia_id INT(11) NOT NULL AUTO_INCREMENT,
  facturas_factura_id INT(11) NOT NULL,
  referencia_posicion INT(11) NULL DEFAULT NULL,
  referencia_tipo_doc VARCHAR(3) NULL DEFAULT NULL,
  referencia_folio VARCHAR(20) NULL DEFAULT NULL,
  referencia_razon VARCHAR(100) NULL DEFAULT NULL,
  referencia_fecha DATE NULL DEFAULT NULL,
  referencia_doc_referido INT(11) NULL DEFAULT NULL,
  referencia_global TINYINT(1) NOT NULL DEFAULT 0,
  PRIMARY KEY (referencia_id),
  INDEX idx_doc_ref_factura (facturas_factura_id),
  INDEX idx_doc_ref_tipo_folio (referencia_tipo_doc, referencia_folio),
  INDEX fk_doc_ref_facturas1_idx (referencia_doc_referido),
  CONSTRAINT fk_doc_ref_facturas1 FOREIGN KEY (referencia_doc_referido)
    REFERENCES facturas (factura_id) ON DELETE NO ACTION ON UPDATE NO ACTION
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4 COLLATE = utf8mb4_general_ci;

CREATE TABLE factura_descuentos (
  facturas_factura_id INT(11) NOT NULL,
  desc_linea INT(11) NOT NULL,
  desc_tipo_descuento CHAR(1) NULL DEFAULT NULL,
  desc_glosa VARCHAR(45) NULL DEFAULT NULL,
  desc_tipo_valor CHAR(1) NULL DEFAULT NULL,
  desc_exento TINYINT(1) NOT NULL DEFAULT 0,
  desc_valor DECIMAL(19,4) NULL DEFAULT NULL,
  INDEX idx_factura_descuentos_factura (facturas_factura_id)
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4 COLLATE = utf8mb4_general_ci;

CREATE TABLE comisiones (
  comisiones_id INT(11) NOT NULL AUTO_INCREMENT,
  NroLinCom INT(11) NOT NULL,
  TipoMovim VARCHAR(1) NULL DEFAULT NULL,
  Glosa VARCHAR(60) NULL DEFAULT NULL,
  TasaComision DECIMAL(4,2) NULL DEFAULT NULL,
  ValComNeto DECIMAL(19,4) NULL DEFAULT NULL,
  ValComExe DECIMAL(19,4) NULL DEFAULT NULL,
  ValComIVA DECIMAL(19,4) NULL DEFAULT NULL,
  facturas_factura_id INT(11) NOT NULL,
  PRIMARY KEY (comisiones_id),
  INDEX fk_comisiones_facturas1_idx (facturas_factura_id),
  CONSTRAINT fk_comisiones_facturas1 FOREIGN KEY (facturas_factura_id)
    REFERENCES facturas (factura_id) ON DELETE NO ACTION ON UPDATE NO ACTION
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4;

CREATE TABLE transporte (
  transporte_id INT(11) NOT NULL AUTO_INCREMENT,
  facturas_factura_id INT(11) NOT NULL,
  transporte_patente VARCHAR(8) NOT NULL,
  transporte_rut_transportista INT(11) NULL DEFAULT NULL,
  transporte_rut_chofer INT(11) NULL DEFAULT NULL,
  transporte_nombre_chofer VARCHAR(30) NULL DEFAULT NULL,
  transporte_direccion_destino VARCHAR(70) NULL DEFAULT NULL,
  transporte_comuna_destino VARCHAR(20) NULL DEFAULT NULL,
  transporte_ciudad_destino VARCHAR(20) NULL DEFAULT NULL,
  PRIMARY KEY (transporte_id, facturas_factura_id),
  INDEX fk_transporte_facturas1_idx (facturas_factura_id),
  CONSTRAINT fk_transporte_facturas1 FOREIGN KEY (facturas_factura_id)
    REFERENCES facturas (factura_id) ON DELETE NO ACTION ON UPDATE NO ACTION
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4;

CREATE TABLE campos_extra (
  campo_id INT(11) NOT NULL AUTO_INCREMENT,
  campo_nombre VARCHAR(45) NOT NULL,
  campo_valor VARCHAR(45) NOT NULL,
  facturas_factura_id INT(11) NOT NULL,
  PRIMARY KEY (campo_id),
  INDEX fk_campos_extra_facturas1_idx (facturas_factura_id),
  CONSTRAINT fk_campos_extra_facturas1 FOREIGN KEY (facturas_factura_id)
    REFERENCES facturas (factura_id) ON DELETE NO ACTION ON UPDATE NO ACTION
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4;

CREATE TABLE datos_aduana (
  id INT(11) NOT NULL AUTO_INCREMENT,
  facturas_factura_id INT(11) NOT NULL,
  fma_pag_exp INT(11) NULL DEFAULT NULL,
  fch_cancel DATE NULL DEFAULT NULL,
  cod_mod_venta INT(11) NULL DEFAULT NULL,
  tot_clau_venta DECIMAL(19,4) NULL DEFAULT NULL,
  cod_via_transp INT(11) NULL DEFAULT NULL,
  nombre_transp VARCHAR(45) NULL DEFAULT NULL,
  rut_cia_transp VARCHAR(45) NULL DEFAULT NULL,
  nom_cia_transp VARCHAR(45) NULL DEFAULT NULL,
  id_adic_transp VARCHAR(45) NULL DEFAULT NULL,
  tara INT(11) NULL DEFAULT NULL,
  cod_unid_med_tara INT(11) NULL DEFAULT NULL,
  booking VARCHAR(45) NULL DEFAULT NULL,
  operador VARCHAR(45) NULL DEFAULT NULL,
  cod_pto_embarque INT(11) NULL DEFAULT NULL,
  id_adic_pto_emb VARCHAR(45) NULL DEFAULT NULL,
  cod_pto_desemb INT(11) NULL DEFAULT NULL,
  id_adic_pto_desemb VARCHAR(45) NULL DEFAULT NULL,
  peso_bruto DECIMAL(19,4) NULL DEFAULT NULL,
  cod_unid_peso_bruto INT(11) NULL DEFAULT NULL,
  peso_neto DECIMAL(19,4) NULL DEFAULT NULL,
  cod_unid_peso_neto INT(11) NULL DEFAULT NULL,
  tot_items INT(11) NULL DEFAULT NULL,
  mnt_flete DECIMAL(19,5) NULL DEFAULT NULL,
  mnt_seguro DECIMAL(19,5) NULL DEFAULT NULL,
  cod_pais_recep INT(11) NULL DEFAULT NULL,
  cod_pais_destin INT(11) NULL DEFAULT NULL,
  cod_clau_venta INT(11) NULL DEFAULT NULL,
  tpo_moneda INT(11) NULL DEFAULT NULL,
  otra_moneda_tpomoneda INT(11) NULL DEFAULT NULL,
  otra_moneda_tpocambio DECIMAL(19,5) NULL DEFAULT NULL,
  otra_moneda_mntexeotramnda DECIMAL(19,5) NULL DEFAULT NULL,
  otra_moneda_mnttototramnda DECIMAL(19,5) NULL DEFAULT NULL,
  PRIMARY KEY (id),
  INDEX fk_datos_aduana_facturas1_idx (facturas_factura_id),
  CONSTRAINT fk_datos_aduana_facturas1 FOREIGN KEY (facturas_factura_id)
    REFERENCES facturas (factura_id) ON DELETE NO ACTION ON UPDATE NO ACTION
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4;

CREATE TABLE bultos_aduana (
  id INT(11) NOT NULL AUTO_INCREMENT,
  facturas_factura_id INT(11) NOT NULL,
  cod_tpo_bultos INT(11) NULL DEFAULT NULL,
  cant_bultos INT(11) NULL DEFAULT NULL,
  marcas VARCHAR(45) NULL DEFAULT NULL,
  id_container VARCHAR(45) NULL DEFAULT NULL,
  sello VARCHAR(45) NULL DEFAULT NULL,
  emisor_sello VARCHAR(45) NULL DEFAULT NULL,
  PRIMARY KEY (id),
  INDEX fk_bultos_aduana_facturas1_idx (facturas_factura_id),
  CONSTRAINT fk_bultos_aduana_facturas1 FOREIGN KEY (facturas_factura_id)
    REFERENCES facturas (factura_id) ON DELETE NO ACTION ON UPDATE NO ACTION
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4;

CREATE TABLE cargos (
  cargo_id INT(11) NOT NULL AUTO_INCREMENT,
  cargo_monto DECIMAL(19,0) NOT NULL,
  cargo_fecha_ingreso DATETIME NOT NULL,
  cargo_fecha_vencimiento DATE NOT NULL,
  cargo_notas VARCHAR(255) NULL DEFAULT NULL,
  facturas_factura_id INT(11) NOT NULL,
  PRIMARY KEY (cargo_id, facturas_factura_id),
  INDEX fk_cargos_facturas1_idx (facturas_factura_id),
  CONSTRAINT fk_cargos_facturas1 FOREIGN KEY (facturas_factura_id)
    REFERENCES facturas (factura_id) ON DELETE NO ACTION ON UPDATE NO ACTION
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4;

CREATE TABLE facturacion_guias (
  fg_id INT(11) NOT NULL,
  fd_fecha DATETIME NOT NULL,
  facturas_factura_id INT(11) NOT NULL,
  facturas_guia_id INT(11) NOT NULL,
  PRIMARY KEY (fg_id),
  INDEX fk_facturacion_guias_facturas1_idx (facturas_factura_id),
  INDEX fk_facturacion_guias_facturas2_idx (facturas_guia_id),
  CONSTRAINT fk_facturacion_guias_facturas1 FOREIGN KEY (facturas_factura_id)
    REFERENCES facturas (factura_id) ON DELETE NO ACTION ON UPDATE NO ACTION,
  CONSTRAINT fk_facturacion_guias_facturas2 FOREIGN KEY (facturas_guia_id)
    REFERENCES facturas (factura_id) ON DELETE NO ACTION ON UPDATE NO ACTION
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4;

CREATE TABLE cesiones (
  cesion_id INT(11) NOT NULL AUTO_INCREMENT,
  facturas_factura_id INT(11) NOT NULL,
  cesion_track_id BIGINT NULL DEFAULT NULL,
  cesion_rut_cesionario INT(11) NULL DEFAULT NULL,
  PRIMARY KEY (cesion_id),
  INDEX idx_cesiones_factura (facturas_factura_id)
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4 COLLATE = utf8mb4_general_ci;

CREATE TABLE tipo_evento (
  tipo_evento_id INT(11) NOT NULL,
  tipo_evento_descripcion VARCHAR(80) NOT NULL,
  PRIMARY KEY (tipo_evento_id),
  UNIQUE INDEX tipo_evento_descripcion_UNIQUE (tipo_evento_descripcion)
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4;

CREATE TABLE eventos (
  evento_id INT(11) NOT NULL AUTO_INCREMENT,
  tipo_evento_tipo_evento_id INT(11) NOT NULL,
  facturas_factura_id INT(11) NOT NULL,
  evento_fecha TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,
  evento_descripcion VARCHAR(80) NOT NULL,
  usuarios_usuario_id INT(10) NOT NULL,
  PRIMARY KEY (evento_id),
  INDEX fk_tipo_evento_has_facturas_facturas1_idx (facturas_factura_id),
  INDEX fk_tipo_evento_has_facturas_tipo_evento1_idx (tipo_evento_tipo_evento_id),
  INDEX fk_eventos_usuarios1_idx (usuarios_usuario_id),
  CONSTRAINT fk_tipo_evento_has_facturas_tipo_evento1 FOREIGN KEY (tipo_evento_tipo_evento_id)
    REFERENCES tipo_evento (tipo_evento_id) ON DELETE NO ACTION ON UPDATE NO ACTION,
  CONSTRAINT fk_tipo_evento_has_facturas_facturas1 FOREIGN KEY (facturas_factura_id)
    REFERENCES facturas (factura_id) ON DELETE NO ACTION ON UPDATE NO ACTION,
  CONSTRAINT fk_eventos_usuarios1 FOREIGN KEY (usuarios_usuario_id)
    REFERENCES usuarios (usuario_id) ON DELETE NO ACTION ON UPDATE NO ACTION
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4;

-- ---------------------------------------------------------------- electronic records

CREATE TABLE sii_aut_folios (
  saf_tipo_doc INT(11) NOT NULL,
  saf_rango_min BIGINT NOT NULL,
  saf_rango_max BIGINT NOT NULL,
  saf_fecha DATE NULL DEFAULT NULL,
  saf_data LONGBLOB NULL DEFAULT NULL,
  usuarios_usuario_id INT(10) NULL DEFAULT NULL,
  PRIMARY KEY (saf_tipo_doc, saf_rango_min, saf_rango_max)
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4 COLLATE = utf8mb4_general_ci;

CREATE TABLE sii_factura_electronica (
  folio_numero BIGINT NOT NULL,
  sii_aut_folios_saf_tipo_doc INT(11) NOT NULL,
  sii_aut_folios_saf_rango_min BIGINT NOT NULL,
  sii_aut_folios_saf_rango_max BIGINT NOT NULL,
  facturas_factura_id INT(11) NULL DEFAULT NULL,
  sii_estado_sii VARCHAR(3) NULL DEFAULT NULL,
  sii_identificador_envio BIGINT NULL DEFAULT NULL,
  sii_glosa_sii VARCHAR(255) NULL DEFAULT NULL,
  sii_err_code VARCHAR(45) NULL DEFAULT NULL,
  sii_glosa_err VARCHAR(255) NULL DEFAULT NULL,
  sii_num_atencion VARCHAR(45) NULL DEFAULT NULL,
  sii_dte_dte_id INT(11) NULL DEFAULT NULL,
  PRIMARY KEY (folio_numero, sii_aut_folios_saf_tipo_doc, sii_aut_folios_saf_rango_min, sii_aut_folios_saf_rango_max),
  INDEX fk_sii_factura_electronica_sii_aut_folios1_idx (sii_aut_folios_saf_tipo_doc, sii_aut_folios_saf_rango_min, sii_aut_folios_saf_rango_max),
  INDEX fk_sii_folios_autorizados_facturas1_idx (facturas_factura_id),
  CONSTRAINT fk_sii_factura_electronica_sii_aut_folios1
    FOREIGN KEY (sii_aut_folios_saf_tipo_doc, sii_aut_folios_saf_rango_min, sii_aut_folios_saf_rango_max)
    REFERENCES sii_aut_folios (saf_tipo_doc, saf_rango_min, saf_rango_max) ON DELETE NO ACTION ON UPDATE NO ACTION,
  CONSTRAINT fk_sii_folios_autorizados_facturas1 FOREIGN KEY (facturas_factura_id)
    REFERENCES facturas (factura_id) ON DELETE NO ACTION ON UPDATE NO ACTION
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4 COLLATE = utf8mb4_general_ci;

CREATE TABLE sii_acuse_recibo_data (
  acuse_data_id INT(11) NOT NULL AUTO_INCREMENT,
  acuse_recibo_fecha DATETIME NOT NULL,
  acuse_recibo_rutresponde INT(11) NOT NULL,
  acuse_recibo_rutrecibe INT(11) NOT NULL,
  acuse_recibo_xml LONGBLOB NOT NULL,
  PRIMARY KEY (acuse_data_id)
) ENGINE = InnoDB AUTO_INCREMENT = 3 DEFAULT CHARACTER SET = utf8mb4;

CREATE TABLE sii_acuse_recibo (
  acuse_recibo_id INT(11) NOT NULL AUTO_INCREMENT,
  usuarios_usuario_id INT(10) NOT NULL,
  sii_acuse_recibo_data_acuse_data_id INT(11) NOT NULL,
  acuse_recibo_nombre_nodo VARCHAR(80) NULL DEFAULT NULL,
  acuse_recibo_emisor INT(11) NOT NULL,
  acuse_recibo_fecha DATETIME NOT NULL,
  acuse_recibo_receptor INT(11) NOT NULL,
  acuse_recibo_estado_recepcion INT(11) NOT NULL,
  acuse_recibo_estado_recepcion_glosa VARCHAR(45) NOT NULL,
  acuse_recibo_tipo_dte INT(11) NOT NULL,
  acuse_recibo_folio_dte INT(11) NOT NULL,
  acuse_recibo_fecha_dte DATETIME NOT NULL,
  PRIMARY KEY (acuse_recibo_id),
  INDEX fk_sii_acuse_recibo_usuarios1_idx (usuarios_usuario_id),
  INDEX fk_sii_acuse_recibo_sii_acuse_recibo_data1_idx (sii_acuse_recibo_data_acuse_data_id),
  CONSTRAINT fk_sii_acuse_recibo_usuarios1 FOREIGN KEY (usuarios_usuario_id)
    REFERENCES usuarios (usuario_id) ON DELETE NO ACTION ON UPDATE NO ACTION,
  CONSTRAINT fk_sii_acuse_recibo_sii_acuse_recibo_data1 FOREIGN KEY (sii_acuse_recibo_data_acuse_data_id)
    REFERENCES sii_acuse_recibo_data (acuse_data_id) ON DELETE NO ACTION ON UPDATE NO ACTION
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4;

CREATE TABLE sii_recibos_facturas (
  sii_acuse_recibo_acuse_recibo_id INT(11) NOT NULL,
  facturas_factura_id INT(11) NOT NULL,
  PRIMARY KEY (sii_acuse_recibo_acuse_recibo_id, facturas_factura_id),
  INDEX fk_sii_acuse_recibo_has_facturas_facturas1_idx (facturas_factura_id),
  INDEX fk_sii_acuse_recibo_has_facturas_sii_acuse_recibo1_idx (sii_acuse_recibo_acuse_recibo_id),
  CONSTRAINT fk_sii_acuse_recibo_has_facturas_sii_acuse_recibo1 FOREIGN KEY (sii_acuse_recibo_acuse_recibo_id)
    REFERENCES sii_acuse_recibo (acuse_recibo_id) ON DELETE NO ACTION ON UPDATE NO ACTION,
  CONSTRAINT fk_sii_acuse_recibo_has_facturas_facturas1 FOREIGN KEY (facturas_factura_id)
    REFERENCES facturas (factura_id) ON DELETE NO ACTION ON UPDATE NO ACTION
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4;

CREATE TABLE resultado_dte (
  resultado_id INT(11) NOT NULL AUTO_INCREMENT,
  resultado_tipo_dte INT(11) NULL DEFAULT NULL,
  resultado_folio INT(11) NULL DEFAULT NULL,
  resultado_rut_emisor INT(11) NULL DEFAULT NULL,
  resultado_rut_receptor INT(11) NULL DEFAULT NULL,
  resultado_monto DECIMAL(19,4) NULL DEFAULT NULL,
  resultado_codigo_envio VARCHAR(10) NULL DEFAULT NULL,
  resultado_estado INT(11) NULL DEFAULT NULL,
  resultado_glosa VARCHAR(256) NULL DEFAULT NULL,
  sii_acuse_recibo_data_acuse_data_id INT(11) NOT NULL,
  usuarios_usuario_id INT(10) NOT NULL,
  PRIMARY KEY (resultado_id),
  INDEX fk_resultado_dte_sii_acuse_recibo_data1_idx (sii_acuse_recibo_data_acuse_data_id),
  INDEX fk_resultado_dte_usuarios1_idx (usuarios_usuario_id),
  CONSTRAINT fk_resultado_dte_sii_acuse_recibo_data1 FOREIGN KEY (sii_acuse_recibo_data_acuse_data_id)
    REFERENCES sii_acuse_recibo_data (acuse_data_id) ON DELETE NO ACTION ON UPDATE NO ACTION,
  CONSTRAINT fk_resultado_dte_usuarios1 FOREIGN KEY (usuarios_usuario_id)
    REFERENCES usuarios (usuario_id) ON DELETE NO ACTION ON UPDATE NO ACTION
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4;

-- ---------------------------------------------------------------- receipt folio pool
-- Electronic receipts (SII codes 39 and 41) keep their CAFs, one row per folio and the issued
-- receipts in these three tables, which other programs may share: a folio is free while its
-- AsignacionFolio row has no Identificador, and is taken by setting it. The receipt store
-- creates these tables from these very definitions when a database lacks them.

CREATE TABLE FoliosBoletas (
  ID BIGINT NOT NULL AUTO_INCREMENT,
  RE INT NULL DEFAULT NULL,
  RS TEXT NULL DEFAULT NULL,
  TD INT NULL DEFAULT NULL,
  RNG_D BIGINT NULL DEFAULT NULL,
  RNG_H BIGINT NULL DEFAULT NULL,
  FA DATE NULL DEFAULT NULL,
  RSAPK_M TEXT NULL DEFAULT NULL,
  RSAPK_E TEXT NULL DEFAULT NULL,
  IDK INT NULL DEFAULT NULL,
  FRMA TEXT NULL DEFAULT NULL,
  RSASK TEXT NULL DEFAULT NULL,
  RSAPUBK TEXT NULL DEFAULT NULL,
  Body LONGBLOB NULL DEFAULT NULL,
  PRIMARY KEY (ID),
  UNIQUE KEY uq_foliosboletas_rango (TD, RNG_D, RNG_H)
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4 COLLATE = utf8mb4_general_ci;

CREATE TABLE AsignacionFolio (
  ID BIGINT NOT NULL AUTO_INCREMENT,
  TipoDTE INT NULL DEFAULT NULL,
  FechaReserva DATETIME NULL DEFAULT NULL,
  Identificador VARCHAR(255) NULL DEFAULT NULL,
  Folio BIGINT NULL DEFAULT NULL,
  RNG_D BIGINT NULL DEFAULT NULL,
  RNG_H BIGINT NULL DEFAULT NULL,
  PRIMARY KEY (ID),
  UNIQUE KEY uq_asignacionfolio_folio (TipoDTE, Folio),
  INDEX idx_asignacionfolio_libres (TipoDTE, Identificador, ID)
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4 COLLATE = utf8mb4_general_ci;

CREATE TABLE StorageBoleta (
  ID BIGINT NOT NULL AUTO_INCREMENT,
  Sucursal TEXT NULL DEFAULT NULL,
  Terminal TEXT NULL DEFAULT NULL,
  Fecha DATETIME NULL DEFAULT NULL,
  Folio BIGINT NULL DEFAULT NULL,
  Total BIGINT NULL DEFAULT NULL,
  Disponible TINYINT(1) NOT NULL DEFAULT 0,
  TrackId BIGINT NULL DEFAULT NULL,
  Body LONGBLOB NULL DEFAULT NULL,
  EnvioProcesado TINYINT(1) NOT NULL DEFAULT 0,
  AceptadaSii TINYINT(1) NOT NULL DEFAULT 0,
  Notas TEXT NULL DEFAULT NULL,
  CodigoProducto TEXT NULL DEFAULT NULL,
  CantidadProducto DOUBLE NULL DEFAULT NULL,
  PRIMARY KEY (ID),
  INDEX idx_storageboleta_folio (Folio, Disponible),
  INDEX idx_storageboleta_fecha (Fecha)
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4 COLLATE = utf8mb4_general_ci;

SET FOREIGN_KEY_CHECKS = 1;

-- ---------------------------------------------------------------- rows the program expects

INSERT INTO version (version) VALUES (37);

INSERT INTO factura_tipo_lookup (id, tipo, tipo_sii, abbr) VALUES
  (1, 'Factura', 30, 'F'),
  (2, 'Cotización', NULL, 'COT'),
  (3, 'Factura de compra', 45, 'FC'),
  (4, 'Guía de despacho', 50, 'GD'),
  (5, 'Orden de compra', 801, 'OC'),
  (6, 'Nota de crédito', 60, 'NC'),
  (7, 'Factura electrónica', 33, 'FE'),
  (8, 'Nota de crédito electrónica', 61, 'NCE'),
  (9, 'Nota de débito', 55, 'ND'),
  (10, 'Nota de débito electrónica', 56, 'NDE'),
  (11, 'Factura de compra electrónica', 46, 'FCE'),
  (12, 'Factura No Afecta o Exenta Electrónica', 34, 'FNE'),
  (13, 'Factura de venta bienes y servicios no afectos o exentos de IVA', 32, 'FN'),
  (14, 'Declaración de Ingreso', 914, 'DIN'),
  (15, 'Guía de Despacho Electrónica', 52, 'GDE'),
  (16, 'Liquidación Factura', 40, 'LF'),
  (17, 'Liquidación Factura Electrónica', 43, 'LFE'),
  (18, 'Boleta', 35, 'B'),
  (19, 'Boleta No Afecta o Exenta', 38, 'BE'),
  (20, 'Vale Comprobante Pago Electrónico', 48, 'VT'),
  (21, 'Factura de Exportación', 101, 'FEX'),
  (22, 'Nota de Débito de Exportación', 104, 'NDEX'),
  (23, 'Nota de Crédito de Exportación', 106, 'NCEX'),
  (24, 'Factura de Exportación Electrónica', 110, 'FEXE'),
  (25, 'Nota de Débito de Exportación Electrónica', 111, 'NDEXE'),
  (26, 'Nota de Crédito de Exportación Electrónica', 112, 'NCEXE'),
  (27, 'Boleta Electrónica', 39, 'BEL'),
  (28, 'Boleta No Afecta o Exenta Electrónica', 41, 'BELE'),
  (29, 'Factura de ventas a empresas del territorio preferencial', 901, 'FEXTP');

INSERT INTO tipo_evento (tipo_evento_id, tipo_evento_descripcion) VALUES
  (1, 'Envío de Correo'),
  (2, 'Envío DTE Intercambio'),
  (3, 'Envío DTE al SII'),
  (4, 'Fallo al enviar al SII');

-- The tax kinds the program knows, in the order it registers them.
INSERT INTO impuestos_variables (id, codigo, nombre) VALUES
  (1, 18, 'IVA Anticipado Carne'),
  (2, 19, 'Iva Anticipado Harina'),
  (3, 23, 'Art. 37 Letras a, b, c (Oro, platino, marfil, joyas, piedras preciosas, pieles finas)'),
  (4, 24, 'Licores, Piscos, Destilados (Art. 42, letra a)'),
  (5, 25, 'Vinos (Art. 42, letra c)'),
  (6, 26, 'Cervezas y bebidas alcohólicas'),
  (7, 27, 'Bebidas analcohólicas y minerales con edulcorante'),
  (8, 271, 'Bebidas analcohólicas y minerales con elevado contenido de azúcares'),
  (9, 28, 'Impuesto específico Diesel'),
  (10, 35, 'Impuesto específico gasolina'),
  (11, 35, 'Impuesto Gasolina 93'),
  (12, 51, 'Impuesto gas natural comprimido, Art.1°, Ley N°20.052'),
  (13, 52, 'Impuesto gas licuado de petróleo; Art 1°, Ley N° 20.052'),
  (14, 35, 'Impuesto Gasolina 97'),
  (17, 14, 'IVA de margen de comercialización'),
  (15, 15, 'IVA retenido total'),
  (18, 30, 'IVA Retenido legumbres'),
  (19, 31, 'IVA Retenido silvestres'),
  (20, 32, 'IVA Retenido ganado'),
  (21, 33, 'IVA Retenido madera'),
  (22, 34, 'IVA Retenido trigo'),
  (23, 36, 'IVA Retenido arroz'),
  (24, 37, 'IVA Retenido hidrobiológicas'),
  (25, 38, 'IVA Retenido chatarra'),
  (26, 39, 'IVA Retenido PPA'),
  (16, 41, 'IVA retenido construcción'),
  (27, 47, 'IVA retenido cartones'),
  (28, 48, 'IVA Retenido frambuesas'),
  (29, 17, 'IVA Anticipado Faenamiento Carnes');
