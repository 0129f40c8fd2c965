#pragma once

#include <memory>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include <absl/types/span.h>

#include <openorvane/basic/variable_attribute.hpp>
#include <openorvane/mesh/graph.hpp>
#include <openorvane/model/component.hpp>

#include <explicit/modeler_meshes.hpp>
#include <explicit/problematic_elements.hpp>

namespace orvane
{
    namespace internal
    {
        /// A graph whose vertices are elements of the current meshes
        /// ("Surface" polygons, "Line" edges, "Corner" vertices, named by
        /// mesh uuid and index) and whose edges join conflicting elements.
        /// An element has a vertex exactly when its table entry is not
        /// NO_ID; no two edges join the same pair. A mesh's table is only
        /// allocated when a first element of the mesh gets a vertex (until
        /// then every entry reads NO_ID): a search fills several graphs at
        /// once over all the meshes, most of whose elements conflict with
        /// nothing.
        class ConflictGraph
        {
        public:
            explicit ConflictGraph( const ModelerMeshes& meshes );
            ~ConflictGraph();

            /// The element's graph vertex, or NO_ID. Throws std::out_of_range
            /// for a mesh the graph was not made for or an index beyond its
            /// elements.
            index_t element_vertex( const ComponentMeshElement& element ) const;

            index_t find_or_create_vertex( const ComponentMeshElement& element );

            void add_conflict(
                const ComponentMeshElement& first, const ComponentMeshElement& second );

            /// Carries the other graph's edges over; true when the other
            /// graph had at least one vertex.
            bool merge( const ConflictGraph& other );

            /// The elements of the listed vertices, per kind and mesh uuid,
            /// in list order.
            ProblematicElements component_elements(
                absl::Span< const index_t > vertices ) const;

            const Graph& graph() const
            {
                return *graph_;
            }

            const ComponentMeshElement& element( index_t vertex ) const
            {
                return cme_->value( vertex );
            }

            /// Per surface uuid, whether each vertex of the surface is also
            /// a vertex of another surface (within 1e-6), as the search
            /// found them: where surfaces cross or touch. Empty until set.
            const absl::flat_hash_map< uuid, std::vector< bool > >& meeting_vertices() const
            {
                return meeting_vertices_;
            }

            void set_meeting_vertices( absl::flat_hash_map< uuid, std::vector< bool > > vertices )
            {
                meeting_vertices_ = std::move( vertices );
            }

        private:
            /// The graph vertex of every element of one mesh: empty while
            /// no element of the mesh has a vertex, then one entry per
            /// element.
            struct ElementTable
            {
                index_t nb_elements{ 0 };
                std::vector< index_t > vertices;
            };
            using ElementTables = absl::flat_hash_map< uuid, ElementTable >;

            const ElementTable& table( const ComponentMeshElement& element ) const;

        private:
            /// Per kind ("Surface", "Line", "Corner"), the tables by mesh uuid.
            ElementTables surface_tables_;
            ElementTables line_tables_;
            ElementTables corner_tables_;
            std::unique_ptr< Graph > graph_;
            std::unique_ptr< GraphBuilder > builder_;
            std::shared_ptr< VariableAttribute< ComponentMeshElement > > cme_;
            absl::flat_hash_map< uuid, std::vector< bool > > meeting_vertices_;
        };
    } // namespace internal
} // namespace orvane
